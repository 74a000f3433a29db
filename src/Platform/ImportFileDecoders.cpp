/*
 * Converts property lists to JSON and unpacks raw LZ4 blocks. `propertyList` has libplist build a
 * node tree, which `toJson` then copies recursively while `PlistRoot` keeps the tree alive, so the
 * JSON does not depend on it afterwards. `lz4Block` stands apart and decodes into a buffer of
 * exactly the size the caller expects.
 */
#include "Platform/ImportFileDecoders.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <lz4.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

namespace ombrel::platform::ImportFileDecoders {

namespace {

// Freeing the root frees its whole tree, so only the root is ever wrapped; children are borrowed.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistRoot = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Takes ownership of a string libplist allocated: copies it, then frees it. Null gives an empty
// string.
std::string takeString(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

nlohmann::json toJson(plist_t node, int depth) {
    // The root has depth 0, so a node at depth 256 is still converted and one at 257 becomes null.
    // This bounds the recursion on hostile nesting.
    if (!node || depth > kMaxPropertyListDepth) return nullptr;
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            auto object = nlohmann::json::object();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null value marks the end of the dictionary.
                if (!value) {
                    std::free(key);
                    break;
                }
                std::string name = takeString(key);
                object[name] = toJson(value, depth + 1);
            }
            // The caller owns the iterator, which is released with plain `free`; the values it
            // handed out still belong to the tree.
            std::free(it);
            return object;
        }
        case PLIST_ARRAY: {
            auto array = nlohmann::json::array();
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) array.push_back(toJson(plist_array_get_item(node, i), depth + 1));
            return array;
        }
        case PLIST_STRING: {
            char* text = nullptr;
            plist_get_string_val(node, &text);
            return takeString(text);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return value;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        default: return nullptr;
    }
}

}  // namespace

std::optional<nlohmann::json> propertyList(std::string_view bytes) {
    // libplist takes a 32-bit length; a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    // Success is judged by whether a tree came back, not by the returned code.
    if (!raw) return std::nullopt;
    PlistRoot root(raw);
    return toJson(root.get(), 0);
}

std::optional<std::string> lz4Block(std::string_view block, std::size_t decodedSize) {
    // LZ4 takes its sizes as `int`, so both must fit before the casts. An expected size of zero
    // gives none, whatever the block holds.
    if (decodedSize == 0 || decodedSize > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    std::string out(decodedSize, '\0');
    // Writes no more than the capacity given, and returns a negative number for a malformed block.
    const int written = LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()),
                                            static_cast<int>(decodedSize));
    // A short result is refused too: 80 bytes written where 100 were expected gives none.
    if (written < 0 || static_cast<std::size_t>(written) != decodedSize) return std::nullopt;
    return out;
}

}  // namespace ombrel::platform::ImportFileDecoders
