/*
 * Packs entries into ZIP bytes and reads them back through libzip, all in memory. Writing fills a
 * growable buffer source, closes the archive into it and then reads the finished bytes out of that
 * same source. Reading keeps the bytes and the libzip handle together in one State, which every
 * lookup and every entry reader works on. Both ways of extracting end in openEntry and
 * EntryReader::read, so the byte limit and the error handling live in one place.
 */
#include "Platform/ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ombrel::platform {

namespace {

// The text belongs to the error object, so it is copied into a string before the caller calls
// zip_error_fini.
std::string zipErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "ZIP error";
}

/// Frees a source that no archive took over.
struct SourceHolder {
    zip_source_t* source = nullptr;
    ~SourceHolder() {
        if (source) zip_source_free(source);
    }
};

}  // namespace

struct ZipArchive::State {
    /// The archive's bytes: the buffer source reads them in place.
    std::string bytes;
    zip_t* archive = nullptr;
    // The body runs before the members are destroyed, so the archive is discarded while the bytes
    // it reads are still there.
    ~State() {
        if (archive) zip_discard(archive);
    }
};

std::string ZipArchive::write(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // A buffer source made from no data starts empty and grows as the archive is written into it.
    SourceHolder target{zip_source_buffer_create(nullptr, 0, 0, &error)};
    if (!target.source) {
        const auto text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(text);
    }
    // The archive takes a reference; ours keeps the buffer for reading back.
    zip_source_keep(target.source);
    zip_t* archive = zip_open_from_source(target.source, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target.source);  // the reference the archive did not take
        const auto text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(text);
    }
    zip_error_fini(&error);
    const auto fail = [&](const std::string& what) {
        // The message is built before the discard, because zip_strerror reads it from the archive
        // that zip_discard frees.
        const std::string text = what + ": " + zip_strerror(archive);
        zip_discard(archive);
        throw ZipError(text);
    };
    // Taken once, so all entries of one archive carry the same time.
    const std::time_t now = std::time(nullptr);
    for (const auto& entry : entries) {
        // The data lives in `entries` until the archive is closed below.
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        if (!data) fail("cannot add " + entry.path);
        const zip_int64_t index = zip_file_add(archive, entry.path.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over a source only when adding it succeeds; after a failure it is still
            // ours to free.
            zip_source_free(data);
            fail("cannot add " + entry.path);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // The fastest level: a share's text deflates nearly as well, in a fraction of the time.
        const auto method = entry.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        if (zip_set_file_compression(archive, at, method, entry.deflated ? 1 : 0) != 0)
            fail("cannot set how to pack " + entry.path);
        if (zip_file_set_mtime(archive, at, now, 0) != 0) fail("cannot stamp " + entry.path);
    }
    // Closing is what reads the entries' data, packs it and writes the buffer. On success the
    // archive handle is gone, so the errors further down throw directly and do not go through
    // `fail`, which would use it again.
    if (zip_close(archive) != 0) fail("cannot write the archive");

    std::string out;
    if (zip_source_open(target.source) != 0) throw ZipError("cannot read the archive back");
    char buffer[16384];
    zip_int64_t n = 0;
    while ((n = zip_source_read(target.source, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    zip_source_close(target.source);
    // A negative count ends the loop just as the end of the data does; only this test tells a
    // failed read from a finished one.
    if (n < 0) throw ZipError("cannot read the archive back");
    return out;
}

std::optional<ZipArchive> ZipArchive::open(std::string bytes) {
    // An empty buffer reads as an empty archive; it is no archive here.
    if (bytes.empty()) return std::nullopt;
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which belongs to `state`. State sits on the heap,
    // so moving a ZipArchive moves only the pointer and the bytes stay at the address libzip
    // knows.
    SourceHolder source{zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error)};
    if (!source.source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    // ZIP_CHECKCONS adds consistency checks while opening, so bytes whose headers contradict each
    // other are turned down here and the caller gets none.
    state->archive = zip_open_from_source(source.source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!state->archive) return std::nullopt;
    source.source = nullptr;  // the archive owns it now
    return ZipArchive(std::move(state));
}

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::vector<std::string> ZipArchive::paths() const {
    std::vector<std::string> out;
    const zip_int64_t count = zip_get_num_entries(state_->archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(state_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            out.emplace_back(name);
    }
    return out;
}

bool ZipArchive::contains(const std::string& path) const {
    return zip_name_locate(state_->archive, path.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::string ZipArchive::extract(const std::string& path, std::size_t maxBytes) const {
    const zip_int64_t index = zip_name_locate(state_->archive, path.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) throw ZipError("no entry " + path);
    return extract(static_cast<std::size_t>(index), maxBytes);
}

std::optional<std::uint64_t> ZipArchive::declaredSize(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The call may succeed without knowing the size, so the valid bit is checked as well before
    // `size` is used.
    if (zip_stat_index(state_->archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::nullopt;
    return static_cast<std::uint64_t>(stat.size);
}

std::optional<std::size_t> ZipArchive::indexOf(const std::string& path) const {
    const zip_int64_t index = zip_name_locate(state_->archive, path.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

struct ZipArchive::EntryReader::Open {
    zip_file_t* file = nullptr;
    std::string path;
    std::size_t maxBytes = SIZE_MAX;
    // Bytes unpacked so far over all reads, compared with maxBytes after each one.
    std::size_t read = 0;
    ~Open() {
        if (file) zip_fclose(file);
    }
};

ZipArchive::EntryReader::EntryReader(std::unique_ptr<Open> open) : open_(std::move(open)) {}
ZipArchive::EntryReader::EntryReader(EntryReader&&) noexcept = default;
ZipArchive::EntryReader& ZipArchive::EntryReader::operator=(EntryReader&&) noexcept = default;
ZipArchive::EntryReader::~EntryReader() = default;

std::size_t ZipArchive::EntryReader::read(char* buffer, std::size_t size) {
    // A reader that has thrown has no file any more and answers 0 from then on. A size of 0 gives
    // 0 too, which a caller cannot tell from the end.
    if (!open_->file || size == 0) return 0;
    const zip_int64_t n = zip_fread(open_->file, buffer, size);
    if (n < 0) {
        const std::string failure = zip_file_strerror(open_->file);
        zip_fclose(open_->file);
        open_->file = nullptr;
        throw ZipError("cannot read entry " + open_->path + ": " + failure);
    }
    open_->read += static_cast<std::size_t>(n);
    // Exactly maxBytes is still allowed. With a limit of 20000 and an entry of 30000 bytes read in
    // pieces of 16384, the first read passes and the second brings the total to 30000 and throws.
    if (open_->read > open_->maxBytes) {
        zip_fclose(open_->file);
        open_->file = nullptr;
        throw ZipEntryTooLarge("entry " + open_->path + " is too large");
    }
    return static_cast<std::size_t>(n);
}

ZipArchive::EntryReader ZipArchive::openEntry(std::size_t index, std::size_t maxBytes) const {
    auto open = std::make_unique<EntryReader::Open>();
    const char* name = zip_get_name(state_->archive, index, ZIP_FL_ENC_RAW);
    // The name serves only the error texts; an entry without a readable one is called by its
    // index, such as #3.
    open->path = name ? name : "#" + std::to_string(index);
    open->maxBytes = maxBytes;
    open->file = zip_fopen_index(state_->archive, index, 0);
    if (!open->file) throw ZipError("cannot open entry " + open->path + ": " + zip_strerror(state_->archive));
    return EntryReader(std::move(open));
}

std::string ZipArchive::extract(std::size_t index, std::size_t maxBytes) const {
    auto reader = openEntry(index, maxBytes);
    std::string out;
    // Room for what the entry says it holds, within what may be read: no doubling
    // of a large buffer on the way.
    constexpr std::uint64_t kMostReservedAtOnce = 64u << 20;
    // The declared size is only a hint for the reservation. An entry that claims 4 GiB reserves 64
    // MiB at the most, and one that claims 1000 bytes reserves 1000; the reader's limit still
    // decides how much is accepted.
    if (const auto declared = declaredSize(index))
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({*declared, maxBytes, kMostReservedAtOnce})));
    char buffer[16384];
    for (std::size_t n = 0; (n = reader.read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
}

}  // namespace ombrel::platform
