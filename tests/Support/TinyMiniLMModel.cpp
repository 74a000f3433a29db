#include "TinyMiniLMModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace ombrel::test {

namespace {

const char* const kMiniLMReferenceScript = OMBREL_SOURCE_DIR "/tests/Platform/minilm_reference.py";

std::string quotedPath(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string runReference(const std::string& arguments) {
    const std::string command = std::string("/usr/bin/python3 ") + kMiniLMReferenceScript + " " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, read);
    return output;
}

}  // namespace

void writeMiniLMModelOfShape(const std::filesystem::path& folder, std::size_t hidden, std::size_t layers,
                             std::size_t intermediate) {
    std::filesystem::create_directories(folder);
    runReference("make " + quotedPath(folder) + " " + std::to_string(hidden) + " " + std::to_string(layers) + " " +
                 std::to_string(intermediate));
    ASSERT_TRUE(std::filesystem::exists(folder / "model.safetensors")) << "the reference script did not run";
}

void writeTinyMiniLMModel(const std::filesystem::path& folder, bool realWidth) {
    std::filesystem::create_directories(folder);
    runReference("make " + quotedPath(folder) + (realWidth ? " 384 1 1536" : ""));
    ASSERT_TRUE(std::filesystem::exists(folder / "model.safetensors")) << "the reference script did not run";
    ASSERT_TRUE(std::filesystem::exists(folder / "vocab.txt"));
}

std::vector<std::vector<double>> referenceMiniLMEmbeddings(const std::filesystem::path& folder,
                                                           const std::vector<std::vector<std::int32_t>>& idLists) {
    std::string arguments = "embed " + quotedPath(folder);
    for (const auto& ids : idLists) {
        arguments += " ";
        for (std::size_t i = 0; i < ids.size(); ++i) arguments += (i ? "," : "") + std::to_string(ids[i]);
    }
    std::vector<std::vector<double>> vectors;
    const std::string output = runReference(arguments);
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        vectors.push_back(nlohmann::json::parse(output.substr(start, end - start)).get<std::vector<double>>());
    return vectors;
}

}  // namespace ombrel::test
