/*
 * Makes model folders and reference embeddings for tests by running a Python script as a child
 * process. The three writers turn their parameters into an argument string for
 * `makeReferenceModel`, which runs the script's `make` command and checks for the files it should
 * leave. `referenceMiniLMEmbeddings` runs `embed` on such a folder and parses what the script
 * prints.
 */
#include "TinyMiniLMModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace ombrel::test {

namespace {

const char* const kMiniLMReferenceScript = OMBREL_SOURCE_DIR "/tests/Platform/minilm_reference.py";

// Single quotes stop the shell from interpreting the text; a quote inside closes, escapes and
// reopens them, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command goes through a shell, so callers quote paths and words first. Closing the pipe with
// `pclose` waits for the script to end, so its files are written before this returns.
std::string runReference(const std::string& arguments) {
    const std::string command = std::string("/usr/bin/python3 ") + kMiniLMReferenceScript + " " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, read);
    return output;
}

// The leading space matters: the string is appended straight after the quoted folder.
const char* const kRealWidthShape = " 384 1 1536";

/// Writes the model of `arguments` (after "make FOLDER") into `folder`.
void makeReferenceModel(const std::filesystem::path& folder, const std::string& arguments) {
    std::filesystem::create_directories(folder);
    runReference("make " + shellQuoted(folder.string()) + arguments);
    // A failed assertion leaves only this function, not the test that called it.
    ASSERT_TRUE(std::filesystem::exists(folder / "model.safetensors")) << "the reference script did not run";
    ASSERT_TRUE(std::filesystem::exists(folder / "vocab.txt"));
}

}  // namespace

void writeMiniLMModelOfShape(const std::filesystem::path& folder, std::size_t hidden, std::size_t layers,
                             std::size_t intermediate) {
    makeReferenceModel(folder, " " + std::to_string(hidden) + " " + std::to_string(layers) + " " + std::to_string(intermediate));
}

void writeTinyMiniLMModel(const std::filesystem::path& folder, bool realWidth) {
    makeReferenceModel(folder, realWidth ? kRealWidthShape : "");
}

void writeBagOfWordsMiniLMModel(const std::filesystem::path& folder, const std::vector<std::string>& words,
                                bool realWidth) {
    // With real width and the words a and b this gives " 384 1 1536 --bag-of-words 'a' 'b'".
    std::string arguments = std::string(realWidth ? kRealWidthShape : "") + " --bag-of-words";
    for (const auto& word : words) arguments += " " + shellQuoted(word);
    makeReferenceModel(folder, arguments);
}

std::vector<std::vector<double>> referenceMiniLMEmbeddings(const std::filesystem::path& folder,
                                                           const std::vector<std::vector<std::int32_t>>& idLists) {
    std::string arguments = "embed " + shellQuoted(folder.string());
    // Each id list becomes one argument: {1, 2} and {3} are passed as "1,2 3".
    for (const auto& ids : idLists) {
        arguments += " ";
        for (std::size_t i = 0; i < ids.size(); ++i) arguments += (i ? "," : "") + std::to_string(ids[i]);
    }
    std::vector<std::vector<double>> vectors;
    const std::string output = runReference(arguments);
    std::size_t start = 0;
    // One JSON array per line; text after the last newline is not parsed.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        vectors.push_back(nlohmann::json::parse(output.substr(start, end - start)).get<std::vector<double>>());
    return vectors;
}

}  // namespace ombrel::test
