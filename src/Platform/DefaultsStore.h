#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {

/// The user-defaults store: typed values under string keys, kept as one JSON file
/// and rewritten atomically after every change. A file that cannot be read as a JSON
/// object is moved aside (with a warning) and the store starts empty. Thread-safe.
///
/// A change is in memory at once and written to the file by the store's own thread
/// ("settings-write"), which starts on it straight away: the caller (mostly the main
/// thread) never waits for the synced write, and changes made while one is written go
/// to the file together in the next. The destructor writes what is left.
class DefaultsStore {
public:
    /// Writes the store's text to its file, replacing it whole.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view text)>;

    /// A store backed by `file` (read now, if it exists), written by `writer` (an atomic,
    /// synced replacement of the file unless given).
    explicit DefaultsStore(std::filesystem::path file, FileWriter writer = {});
    ~DefaultsStore();

    /// The process-wide store, in the configuration folder ("defaults.json").
    static DefaultsStore& standard();
    /// Replaces the process-wide store (tests); nullptr restores the real one.
    static void setStandardForTesting(DefaultsStore* store);

    std::optional<nlohmann::json> value(const std::string& key) const;
    bool contains(const std::string& key) const;

    /// Typed reads in the manner of the platform's defaults: a missing key, or one
    /// holding another type, reads as false / 0 / no value.
    bool boolValue(const std::string& key) const;
    long long integerValue(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    /// Every key, for inspection.
    nlohmann::json snapshot() const;

    /// Waits until every change made so far has been written (or its write has failed,
    /// which is logged).
    void flush();

    const std::filesystem::path& file() const { return file_; }
    /// Where the file was moved when it could not be read as the store opened (the store
    /// then started empty); none when it read, or did not exist.
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

private:
    void load();
    void changedLocked();
    void writeChanges();

    std::filesystem::path file_;
    std::optional<std::filesystem::path> movedAside_;
    FileWriter writer_;
    mutable std::mutex mutex_;
    std::unique_ptr<nlohmann::json> values_;  // always an object
    std::condition_variable written_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;        // changes made, under mutex_
    std::uint64_t changesWritten_ = 0;  // changes the file holds (or whose write failed)
    bool closing_ = false;
    std::thread writerThread_;  // started by the first change
};

}  // namespace ombrel::platform
