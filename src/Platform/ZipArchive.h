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

    /// The size the archive says the entry at `index` unpacks to (none when it does not
    /// say). A small archive may claim anything: readers check it before unpacking and
    /// hold the entry to it while unpacking.
    std::optional<std::uint64_t> declaredSize(std::size_t index) const;
    /// The index in `paths()` of the entry named `path`, if there is one.
    std::optional<std::size_t> indexOf(const std::string& path) const;

    /// One entry read a piece at a time, never more than `maxBytes` in all (a reader
    /// that must not hold an entry whole). Lives no longer than its archive.
    class EntryReader {
    public:
        EntryReader(EntryReader&&) noexcept;
        EntryReader& operator=(EntryReader&&) noexcept;
        ~EntryReader();
        /// Up to `size` bytes into `buffer`; 0 at the end. Throws `ZipEntryTooLarge` past
        /// `maxBytes`, `ZipError` for a damaged entry (its checksum checked at its end).
        std::size_t read(char* buffer, std::size_t size);

    private:
        friend class ZipArchive;
        struct Open;
        explicit EntryReader(std::unique_ptr<Open> open);
        std::unique_ptr<Open> open_;
    };
    /// Opens the entry at `index` for reading in pieces. Throws `ZipError`.
    EntryReader openEntry(std::size_t index, std::size_t maxBytes = SIZE_MAX) const;

private:
    struct State;
    explicit ZipArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ombrel::platform
