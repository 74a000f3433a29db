/*
 * Keeps settings as a JSON object in memory and saves them to a file from a background thread.
 * Loading happens once, in the constructor; after that, readers and setters work on the object
 * under one mutex. A setter only raises a change counter and wakes the writer, which saves the
 * whole object and records how far it got. flush() waits for the two counters to meet, and the
 * destructor lets the writer finish pending changes before joining it.
 */
#include "Platform/DefaultsStore.h"

#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace ombrel::platform {

namespace {
// Not owned; a test must keep its store alive for as long as it is installed here.
std::atomic<DefaultsStore*> gTestStore{nullptr};

// The settings file holds a flat table of small values: anything past these bounds
// is not a file this program wrote.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024 * 1024;
constexpr int kMaxNesting = 64;

/// The deepest nesting of arrays and objects in JSON text (brackets inside strings
/// do not count), stopping early once past `limit`.
int nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its brackets to the count.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

/// `value` as a 64-bit integer: fractions dropped, values past the range clamped,
/// not-a-number read as 0.
long long clampedInteger(double value) {
    // Not-a-number would pass both range tests below, and converting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    // The upper test includes 2^63 itself, which is one past the largest value; the lower one
    // excludes -2^63, which is exactly the smallest.
    if (value >= kLimit) return std::numeric_limits<long long>::max();
    if (value < -kLimit) return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

/// A stored flag as 1 or 0, or stored text read as a number by `parse`; 0 for text that
/// does not read and for any other value.
template <typename Number, typename Parse>
Number numberOfFlagOrText(const nlohmann::json& v, Parse parse) {
    if (v.is_boolean()) return v.get<bool>() ? Number(1) : Number(0);
    if (!v.is_string()) return Number(0);
    // The standard parsers throw on text without a leading number and on values out of range, and
    // both become 0. They stop at the first character that does not fit, so "12px" reads as 12.
    try {
        return parse(v.get<std::string>());
    } catch (...) {
        return Number(0);
    }
}

/// Removes the temporary files of writes of `file` that a kill cut short.
void removeStaleTemporaryWrites(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code ec;
    fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
    if (ec) return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        // Requires at least one character between the prefix and ".tmp", as in
        // ".defaults.json.3f.tmp".
        if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp")) {
            std::error_code removeError;
            if (fs::remove(entry.path(), removeError))
                logLine("🧹 Removed an unfinished settings write: " + name);
        }
    }
}
}

// An empty `writer` selects the atomic file write; a supplied one runs on the writer thread,
// without the mutex held.
DefaultsStore::DefaultsStore(fs::path file, FileWriter writer)
    : file_(std::move(file)),
      writer_(writer ? std::move(writer)
                     : FileWriter([](const fs::path& path, std::string_view text) {
                           writeFileAtomically(path, text);
                       })),
      values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {
    load();
}

DefaultsStore::~DefaultsStore() {
    {
        // Set under the mutex so that the writer cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // There is no thread to join when nothing was ever changed.
    if (writerThread_.joinable()) writerThread_.join();
}

DefaultsStore& DefaultsStore::standard() {
    // Checked first, so the real settings file is not opened while a test store is installed.
    if (auto* s = gTestStore.load()) return *s;
    static DefaultsStore store(DataFolders::configuration() / "defaults.json");
    return store;
}

void DefaultsStore::setStandardForTesting(DefaultsStore* store) { gTestStore.store(store); }

void DefaultsStore::load() {
    removeStaleTemporaryWrites(file_);
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    const auto size = fs::file_size(file_, ec);
    // The size is checked before reading to avoid loading a huge file, and again on the text in
    // case the file grew in between.
    const auto text = !ec && size <= kMaxFileBytes ? readFile(file_) : std::nullopt;
    nlohmann::json parsed;
    bool ok = false;
    if (text && text->size() <= kMaxFileBytes && nestingDepth(*text, kMaxNesting) <= kMaxNesting) {
        // With exceptions turned off, bad JSON comes back as a discarded value. An empty file ends
        // up here too and is moved aside.
        parsed = nlohmann::json::parse(*text, nullptr, false);
        ok = !parsed.is_discarded() && parsed.is_object();
    }
    if (ok) {
        *values_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for inspection rather than overwriting it.
    fs::path aside = file_;
    // Gives a name such as "defaults.json.corrupt-20261216_191247" in local time. movedAside_ is
    // set only if the rename succeeds.
    aside += ".corrupt-" + Date::now().formatLocal("%Y%m%d_%H%M%S");
    fs::rename(file_, aside, ec);
    if (!ec) movedAside_ = aside;
    logLine("⚠️ Settings file " + file_.string() + " could not be read; moved aside to " + aside.string() +
            (ec ? " (move failed: " + ec.message() + ")" : "") + " and starting with defaults");
}

// The caller must hold mutex_. The first change starts the writer thread, which then stays
// joinable, so it is started once.
void DefaultsStore::changedLocked() {
    ++changes_;
    if (!writerThread_.joinable()) writerThread_ = startThread("settings-write", [this] { writeChanges(); });
    changed_.notify_all();
}

void DefaultsStore::writeChanges() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Changes made during a write are saved together: if changes 2 and 3 arrive while 1 is
        // being written, the next pass writes both at once.
        changed_.wait(lock, [this] { return closing_ || changesWritten_ < changes_; });
        if (changesWritten_ == changes_) return;  // closing, and nothing is left to write
        const std::uint64_t upTo = changes_;
        std::string failure;
        try {
            const std::string text = values_->dump(2);
            // The text is made under the lock for a consistent state, but written without it, so
            // readers and setters do not wait for the disk.
            lock.unlock();
            writer_(file_, text);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        // dump() can throw, for instance on invalid UTF-8, while the lock is still held; a failure
        // in writer_ arrives with it released.
        if (!lock.owns_lock()) lock.lock();
        if (!failure.empty()) logLine("❌ Could not save settings: " + failure);
        // A failed save counts as handled too, otherwise flush() would hang and this loop would
        // retry without pause. The next change writes the whole object again.
        changesWritten_ = upTo;
        written_.notify_all();
    }
}

// Returns at once when nothing is pending, and also after a failed save. It must not be called
// from the file writer, whose own thread is the one that advances changesWritten_.
void DefaultsStore::flush() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return changesWritten_ == changes_; });
}

// Hands out a copy, so the typed readers below can examine it after the lock is released.
std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_->find(key);
    if (it == values_->end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_->contains(key);
}

// Numbers count as true unless zero. Text must match one of the four spellings exactly, so "TRUE"
// or "on" reads as false.
bool DefaultsStore::boolValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        const auto s = v->get<std::string>();
        return s == "1" || s == "true" || s == "YES" || s == "yes";
    }
    return false;
}

long long DefaultsStore::integerValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return 0;
    // Tested before the signed case because the library counts unsigned values as integers too,
    // and those past the signed maximum would not fit.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(u);
    }
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number()) return clampedInteger(v->get<double>());
    return numberOfFlagOrText<long long>(*v, [](const std::string& text) { return std::stoll(text); });
}

double DefaultsStore::doubleValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    return numberOfFlagOrText<double>(*v, [](const std::string& text) { return std::stod(text); });
}

std::optional<std::string> DefaultsStore::stringValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // A stored 5 reads as "5"; flags, arrays, objects and null give no value.
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

// The library compares numbers by value across types, so setting 1.0 over a stored 1 counts as no
// change.
void DefaultsStore::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    // Every start sets some values to what they already are: the same value again
    // leaves the file alone.
    if (const auto found = values_->find(key); found != values_->end() && *found == value) return;
    (*values_)[key] = std::move(value);
    changedLocked();
}

void DefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is not there causes no write.
    if (values_->erase(key) > 0) changedLocked();
}

nlohmann::json DefaultsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return *values_;
}

}  // namespace ombrel::platform
