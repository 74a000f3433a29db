#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {

/// The user-defaults store: typed values under string keys, kept as one JSON file
/// and rewritten atomically on every change. A file that cannot be read as a JSON
/// object is moved aside (with a warning) and the store starts empty. Thread-safe.
class DefaultsStore {
public:
    /// A store backed by `file` (read now, if it exists).
    explicit DefaultsStore(std::filesystem::path file);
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

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    void persistLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<nlohmann::json> values_;  // always an object
};

}  // namespace ombrel::platform
