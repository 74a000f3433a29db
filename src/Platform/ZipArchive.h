#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::platform {

/// A ZIP archive could not be written, or an entry of one could not be read (a
/// damaged entry fails its CRC-32 check).
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
/// An entry unpacked to more than the bytes allowed (reading stopped there).
class ZipEntryTooLarge : public ZipError {
public:
    using ZipError::ZipError;
};

/// ZIP archives held in memory (libzip). Writing takes the entries in order and gives
/// the archive's bytes; every entry is a regular file, deflated unless it says not (data
/// compressed already gains nothing), stamped with the time of writing. Reading opens bytes and extracts entries by name. No temporary files.
/// Stateless apart from the open archive; any thread, one caller per reader.
class ZipArchive {
public:
    struct Entry {
        std::string path;
        std::string data;
        bool deflated = true;
    };

    /// The bytes of an archive holding `entries` in the given order. Throws `ZipError`.
    static std::string write(const std::vector<Entry>& entries);

    /// Opens `bytes` as an archive; none when they are not one (empty bytes included).
    static std::optional<ZipArchive> open(std::string bytes);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    /// The entries' paths, in the order of the central directory.
    std::vector<std::string> paths() const;
    bool contains(const std::string& path) const;
    /// The whole content of an entry, its checksum verified. Throws `ZipError` when the
    /// entry is missing or damaged.
    /// An entry that unpacks to more than `maxBytes` throws too.
    std::string extract(const std::string& path, std::size_t maxBytes = SIZE_MAX) const;
    /// The same for the entry at `index` of `paths()` (of two entries with one name,
    /// each can be read).
    std::string extract(std::size_t index, std::size_t maxBytes = SIZE_MAX) const;

private:
    struct State;
    explicit ZipArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ombrel::platform
