/*
 * Keeps page snapshots and web archives on disk, one file per URL hash in each of two folders.
 * Saves capture their own copies of the URL and data and run as jobs on a worker made on first
 * use, while loads read the file directly on the calling thread. Successful writes of both kinds
 * meet in one counter, which now and then runs a prune over both folders inside the same job. File
 * errors in a save are logged or dropped, so its caller never learns of them.
 */
#include "Services/CacheService.h"

#include "Platform/Config.h"
#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <future>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

// create_directories returns false when the folder already exists, so permissions are set only on
// a folder made by this very call; an existing one keeps the mode it has.
void createOwnerOnlyFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::create_directories(folder, ec) || ec) return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// Reads a whole file; false with errno set when it cannot be opened or read.
bool readWholeFile(const fs::path& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal can interrupt the read before any data arrives; that is no failure, so the
            // same read is tried again.
            if (errno == EINTR) continue;
            // close() may overwrite errno, so the read's error is saved and put back for the
            // caller, which prints it.
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        // Appends to whatever `out` already holds, and a read that fails midway leaves the earlier
        // chunks there, so callers pass an empty string and ignore it on false.
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

CacheService& CacheService::shared() {
    static CacheService service(Config::applicationSupport());
    return service;
}

CacheService::CacheService(const fs::path& applicationSupport)
    : cacheDirectory_(applicationSupport / "OmbrelCache"), webArchiveDirectory_(applicationSupport / "OmbrelWebArchives") {
    createOwnerOnlyFolder(cacheDirectory_);
    createOwnerOnlyFolder(webArchiveDirectory_);
}

std::string CacheService::cacheKeyFor(const Url& url) { return crypto::sha256Hex(url.absoluteString()); }

bool CacheService::keepsContentOf(const Url& url) { return url.isHttpOrHttps(); }

void CacheService::cachePage(const Url& url, std::string html, std::string title) {
    if (!keepsContentOf(url)) return;
    // The time is taken when the page is handed over, not when the job runs, so a long queue does
    // not shift `cachedAt`.
    inBackground([this, url, html = std::move(html), title = std::move(title), cachedAt = Date::now().unixSeconds()] {
        try {
            const nlohmann::json snapshot = {
                {"url", url.absoluteString()}, {"html", html}, {"title", title}, {"cachedAt", cachedAt}};
            // Invalid UTF-8 in the page text is replaced rather than failing the dump.
            const auto text = snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            const fs::path file = cacheDirectory_ / (cacheKeyFor(url) + ".json");
            // This overload of is_directory throws on errors other than a missing path; the
            // surrounding catch absorbs that too.
            if (!fs::is_directory(cacheDirectory_)) return;  // the folder is made only at construction
            platform::writeFileAtomically(file, text);
            // Reached only after the write returned without throwing, so failed snapshots do not
            // bring the next prune nearer.
            noteWrite();
        } catch (const std::exception&) {
            // A page snapshot is best effort.
        }
    });
}

void CacheService::inBackground(std::function<void()> job) {
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("page-cache");
    worker_->submit(std::move(job));
}

void CacheService::noteWrite() {
    // With a limit of 100, the first 99 writes return here; the 100th resets the counter and
    // prunes.
    if (++writesSincePrune_ < kWritesBetweenPrunes) return;
    writesSincePrune_ = 0;
    pruneNow();
}

void CacheService::pruneNow() const {
    const std::size_t removed = prune();
    if (removed > 0) platform::logLine("🧹 Page cache: removed " + std::to_string(removed) + " old entries");
}

void CacheService::pruneInBackground() {
    inBackground([this] { pruneNow(); });
}

// Without a worker nothing was ever queued, so there is nothing to wait for. Otherwise a marker
// job goes to the end of the queue and the wait lasts until it has run. The job refers to a
// promise on this stack, which the wait keeps alive. Calling this from a background job would
// block forever, as the marker could not start before that job ended.
void CacheService::waitForBackgroundWork() {
    if (!worker_) return;
    std::promise<void> done;
    auto finished = done.get_future();
    worker_->submit([&done] { done.set_value(); });
    finished.wait();
}

// Collects the regular files of both folders into one list, so the two caches share a single byte
// budget. A folder or file that cannot be examined is left out and therefore neither counted nor
// removed.
std::size_t CacheService::prune(fs::file_time_type now) const {
    struct Entry {
        fs::path path;
        fs::file_time_type written;
        std::uintmax_t size;
    };
    std::vector<Entry> entries;
    for (const auto& folder : {cacheDirectory_, webArchiveDirectory_}) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (const auto& item : it) {
            std::error_code itemError;
            if (!item.is_regular_file(itemError) || itemError) continue;
            const auto written = item.last_write_time(itemError);
            if (itemError) continue;
            const auto size = item.file_size(itemError);
            if (itemError) continue;
            entries.push_back({item.path(), written, size});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.written > b.written; });  // newest first
    const auto oldestKept = now - limits_.maxAge;
    std::uintmax_t kept = 0;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        // An entry must pass both tests to stay. One that does not fit adds nothing to `kept`, so
        // a smaller, older one may still fit: with a limit of 100 and sizes 60, 50, 30 from newest
        // to oldest, 60 stays, 50 goes (110) and 30 stays (90).
        if (entry.written >= oldestKept && kept + entry.size <= limits_.maxBytes) {
            kept += entry.size;
            continue;
        }
        std::error_code ec;
        if (fs::remove(entry.path, ec)) ++removed;
    }
    return removed;
}

void CacheService::saveWebArchive(const Url& url, std::string data) {
    if (!keepsContentOf(url)) return;
    inBackground([this, url, data = std::move(data)] { writeWebArchive(url, data); });
}

void CacheService::saveWebArchiveFromFile(const Url& url, fs::path file) {
    inBackground([this, url, file = std::move(file)] {
        std::string data;
        // The URL is tested inside the job rather than before queuing it, because the file has to
        // be removed below even when its content is not kept or could not be read.
        if (keepsContentOf(url) && readWholeFile(file, data)) writeWebArchive(url, data);
        std::error_code ignored;
        fs::remove(file, ignored);
    });
}

void CacheService::writeWebArchive(const Url& url, std::string_view data) {
    const fs::path file = webArchiveDirectory_ / (cacheKeyFor(url) + ".webarchive");
    try {
        std::error_code ec;
        // A missing folder is turned into an exception so that it takes the same path as a failed
        // write: one log line, and no count towards the next prune.
        if (!fs::is_directory(webArchiveDirectory_, ec))
            throw fs::filesystem_error("No such file or directory", webArchiveDirectory_,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        platform::writeFileAtomically(file, data);
    } catch (const std::exception& e) {
        platform::logLine(std::string("❌ Failed to save web archive: ") + e.what());
        return;
    }
    noteWrite();
    platform::logLine("📦 Saved web archive for: " + url.redactedForLog() + " (" + std::to_string(data.size()) +
                      " bytes)");
}

std::optional<std::string> CacheService::getWebArchive(const Url& url) {
    const fs::path file = webArchiveDirectory_ / (cacheKeyFor(url) + ".webarchive");
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    std::string data;
    if (!readWholeFile(file, data)) {
        // errno still describes the failed open or read here, since readWholeFile restores it
        // after closing.
        platform::logLine(std::string("❌ Failed to load web archive: ") + std::strerror(errno));
        return std::nullopt;
    }
    platform::logLine("📦 Loaded web archive for: " + url.redactedForLog() + " (" + std::to_string(data.size()) +
                      " bytes)");
    return data;
}

}  // namespace ombrel
