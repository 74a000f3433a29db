#include "Platform/SafeTensorsFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using ombrel::platform::SafeTensorsFile;

namespace {

std::string safeTensorsBytes(const std::string& header, const std::string& data, std::uint64_t declaredLength = 0) {
    std::uint64_t length = declaredLength ? declaredLength : header.size();
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes + header + data;
}

std::string floatBytes(std::initializer_list<float> values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

}  // namespace

TEST(SafeTensorsFile, ReadsFloatTensors) {
    auto file = SafeTensorsFile::parse(safeTensorsBytes(
        R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2,2],"data_offsets":[0,16]},)"
        R"("b":{"dtype":"F32","shape":[1],"data_offsets":[16,20]}})",
        floatBytes({1, 2, 3, 4, 5})));
    EXPECT_EQ(file.floats("a", {2, 2}), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(file.floats("b", {1}), (std::vector<float>{5}));
    EXPECT_THROW(file.floats("a", {4}), SafeTensorsFile::FormatError);
    EXPECT_THROW(file.floats("missing", {1}), SafeTensorsFile::FormatError);
}

TEST(SafeTensorsFile, RejectsMalformedFiles) {
    const std::string data = floatBytes({1, 2, 3, 4});
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"too short", std::string(5, '\0')},
        {"header longer than the file", safeTensorsBytes("{}", data, 1u << 20)},
        {"huge header length", safeTensorsBytes("{}", data, ~0ull)},
        {"header not JSON", safeTensorsBytes("{not json", data)},
        {"header not an object", safeTensorsBytes("[1,2]", data)},
        {"data past the end", safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[8],"data_offsets":[0,32]}})", data)},
        {"begin after end", safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,4]}})", data)},
        {"shape and bytes differ", safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,16]}})", data)},
        {"shape overflows",
         safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296,16],"data_offsets":[0,0]}})", data)},
        {"negative size", safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[-1],"data_offsets":[0,4]}})", data)},
        {"unknown type", safeTensorsBytes(R"({"a":{"dtype":"Q4","shape":[4],"data_offsets":[0,16]}})", data)},
        {"missing offsets", safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[4]}})", data)},
        {"overlapping tensors",
         safeTensorsBytes(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,12]},)"
                          R"("b":{"dtype":"F32","shape":[2],"data_offsets":[8,16]}})",
                          data)},
    };
    for (const auto& c : cases) EXPECT_THROW(SafeTensorsFile::parse(c.bytes), SafeTensorsFile::FormatError) << c.why;
}
