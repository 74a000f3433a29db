/*
 * Reads a tensor file held in memory: an 8-byte header length, a JSON header that describes each
 * tensor, then the raw data. Parsing checks every entry against the data size before an object
 * exists, so later lookups can use the stored offsets without testing them again. The bytes stay
 * in one string, and floats are copied out of it on request. Any failed check throws FormatError,
 * so callers never get a half-read file.
 */
#include "Platform/SafeTensorsFile.h"

#include "Platform/DataFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace ombrel::platform {

namespace {

// Bytes per element; 0 marks a type name that is not known, which parse refuses.
std::size_t dtypeSize(const std::string& dtype) {
    if (dtype == "F64" || dtype == "I64" || dtype == "U64") return 8;
    if (dtype == "F32" || dtype == "I32" || dtype == "U32") return 4;
    if (dtype == "F16" || dtype == "BF16" || dtype == "I16" || dtype == "U16") return 2;
    if (dtype == "I8" || dtype == "U8" || dtype == "BOOL" || dtype == "F8_E4M3" || dtype == "F8_E5M2") return 1;
    return 0;
}

std::size_t checkedProduct(const std::vector<std::size_t>& values, std::size_t factor) {
    std::size_t product = factor;
    for (auto value : values) {
        // Tests before multiplying, because an unsigned product would wrap silently and could
        // match a small data range. A dimension of 0 skips the division and makes the product 0.
        // An empty shape leaves the factor, so a scalar counts as one element.
        if (value != 0 && product > std::numeric_limits<std::size_t>::max() / value)
            throw SafeTensorsFile::FormatError("tensor size overflows");
        product *= value;
    }
    return product;
}

std::string shapeText(const std::vector<std::size_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "," : "") + std::to_string(shape[i]);
    return text + "]";
}

}  // namespace

std::size_t SafeTensorsFile::TensorInfo::elementCount() const { return checkedProduct(shape, 1); }

SafeTensorsFile SafeTensorsFile::parse(std::string bytes) {
    static_assert(std::endian::native == std::endian::little, "tensor data is read in place as little-endian");
    if (bytes.size() < 8) throw FormatError("shorter than its header length");
    std::uint64_t headerLength = 0;
    // The length is little-endian, so the loop starts at the most significant byte, number 7.
    // Bytes 10 01 followed by zeros (in hex) give 0x0110, which is 272.
    for (int i = 7; i >= 0; --i) headerLength = (headerLength << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    // Compares with size - 8, which cannot wrap after the check above, whereas adding 8 to a huge
    // length could. The lower bound of 2 is the size of "{}".
    if (headerLength < 2 || headerLength > kMaxHeaderBytes || headerLength > bytes.size() - 8)
        throw FormatError("header length out of range");

    nlohmann::json header;
    try {
        header = nlohmann::json::parse(std::string_view(bytes).substr(8, static_cast<std::size_t>(headerLength)));
    } catch (const nlohmann::json::exception&) {
        throw FormatError("header is not JSON");
    }
    if (!header.is_object()) throw FormatError("header is not an object");

    SafeTensorsFile file;
    file.dataStart_ = 8 + static_cast<std::size_t>(headerLength);
    const std::size_t dataSize = bytes.size() - file.dataStart_;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& [name, entry] : header.items()) {
        // This entry holds free notes about the file and describes no tensor.
        if (name == "__metadata__") continue;
        if (!entry.is_object()) throw FormatError("tensor entry is not an object");
        const auto dtype = entry.find("dtype");
        const auto shape = entry.find("shape");
        const auto offsets = entry.find("data_offsets");
        if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
            offsets == entry.end() || !offsets->is_array() || offsets->size() != 2)
            throw FormatError("tensor entry lacks dtype, shape or data_offsets");
        TensorInfo info;
        info.dtype = dtype->get<std::string>();
        const std::size_t elementSize = dtypeSize(info.dtype);
        if (elementSize == 0) throw FormatError("unknown tensor type");
        for (const auto& dimension : *shape) {
            // Negative numbers and fractions fail this test, so the conversion to size_t below
            // does not change a value's sign or cut it.
            if (!dimension.is_number_unsigned()) throw FormatError("tensor shape is not a list of sizes");
            info.shape.push_back(dimension.get<std::size_t>());
        }
        for (const auto& offset : *offsets)
            if (!offset.is_number_unsigned()) throw FormatError("tensor offsets are not sizes");
        info.begin = (*offsets)[0].get<std::size_t>();
        info.end = (*offsets)[1].get<std::size_t>();
        // Offsets count from the start of the data, not of the file. Equal offsets are allowed and
        // describe a tensor without elements.
        if (info.begin > info.end || info.end > dataSize) throw FormatError("tensor data out of range");
        // The range must have exactly the size the shape asks for: F32 with shape [2,3] needs 6 ×
        // 4 = 24 bytes, such as offsets 0 and 24. floats() relies on this when it copies.
        if (checkedProduct(info.shape, elementSize) != info.end - info.begin)
            throw FormatError("tensor data does not match its shape");
        ranges.emplace_back(info.begin, info.end);
        file.tensors_.emplace(name, std::move(info));
    }
    // Once sorted by start, comparing neighbours is enough to find any overlap. 0–24 and 24–32
    // pass, 0–24 and 16–32 do not; gaps between tensors are accepted.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) throw FormatError("tensors overlap");
    // Moved last, since the header view and the size checks above all work on bytes.
    file.bytes_ = std::move(bytes);
    return file;
}

SafeTensorsFile SafeTensorsFile::read(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) throw FormatError("cannot be read");
    return parse(std::move(*bytes));
}

// The pointer leads into this object's own table, so it must not be used after the object is gone.
// An unknown name gives nullptr.
const SafeTensorsFile::TensorInfo* SafeTensorsFile::find(const std::string& name) const {
    auto found = tensors_.find(name);
    return found == tensors_.end() ? nullptr : &found->second;
}

// Type and shape must match exactly; nothing is converted or reshaped, so [6] is refused where the
// file says [2,3]. The messages name the tensor and both sides of the mismatch.
std::vector<float> SafeTensorsFile::floats(const std::string& name, const std::vector<std::size_t>& shape) const {
    const TensorInfo* info = find(name);
    if (!info) throw FormatError("missing tensor " + name);
    if (info->dtype != "F32") throw FormatError("tensor " + name + " is " + info->dtype + ", not F32");
    if (info->shape != shape)
        throw FormatError("tensor " + name + " has shape " + shapeText(info->shape) + ", not " + shapeText(shape));
    std::vector<float> values(info->elementCount());
    // Copied as bytes because the data may start at any offset, not just one aligned for float. An
    // empty vector may have a null data pointer, so it skips the call.
    if (!values.empty()) std::memcpy(values.data(), bytes_.data() + dataStart_ + info->begin, values.size() * sizeof(float));
    return values;
}

}  // namespace ombrel::platform
