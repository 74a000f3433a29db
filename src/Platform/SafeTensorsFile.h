#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::platform {

/// A parsed safetensors file: an 8-byte little-endian header length, a JSON header
/// naming each tensor's type, shape and byte range, then the raw little-endian data.
/// The file is untrusted: the parse checks every length, offset, shape and type, and
/// rejects overlapping or out-of-range tensors, before any data is read.
class SafeTensorsFile {
public:
    /// What `parse` rejects, with a reason for the log.
    class FormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct TensorInfo {
        std::string dtype;  // "F32", "F16", …
        std::vector<std::size_t> shape;
        std::size_t begin = 0;  // byte range in the data section
        std::size_t end = 0;
        std::size_t elementCount() const;
    };

    /// The largest header this reader accepts (the real model's is a few kilobytes).
    static constexpr std::size_t kMaxHeaderBytes = 16 * 1024 * 1024;

    /// Parses the bytes of a whole file (kept in the object). Throws FormatError.
    static SafeTensorsFile parse(std::string bytes);
    /// Reads and parses a file. Throws FormatError (unreadable files included).
    static SafeTensorsFile read(const std::filesystem::path& path);

    const std::map<std::string, TensorInfo>& tensors() const { return tensors_; }
    const TensorInfo* find(const std::string& name) const;

    /// The values of an "F32" tensor, with its shape checked against `shape`. Throws
    /// FormatError when the tensor is missing, of another type or of another shape.
    std::vector<float> floats(const std::string& name, const std::vector<std::size_t>& shape) const;

private:
    std::string bytes_;
    std::size_t dataStart_ = 0;
    std::map<std::string, TensorInfo> tensors_;
};

}  // namespace ombrel::platform
