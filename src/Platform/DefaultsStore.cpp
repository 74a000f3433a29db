#include "Platform/DefaultsStore.h"

#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Platform/Log.h"

#include <atomic>

namespace fs = std::filesystem;

namespace ombrel::platform {

namespace {
std::atomic<DefaultsStore*> gTestStore{nullptr};
}

DefaultsStore::DefaultsStore(fs::path file) : file_(std::move(file)) { load(); }

DefaultsStore& DefaultsStore::standard() {
    if (auto* s = gTestStore.load()) return *s;
    static DefaultsStore store(DataFolders::configuration() / "defaults.json");
    return store;
}

void DefaultsStore::setStandardForTesting(DefaultsStore* store) { gTestStore.store(store); }

void DefaultsStore::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    const auto text = readFile(file_);
    nlohmann::json parsed;
    bool ok = false;
    if (text) {
        parsed = nlohmann::json::parse(*text, nullptr, false);
        ok = !parsed.is_discarded() && parsed.is_object();
    }
    if (ok) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for inspection rather than overwriting it.
    fs::path aside = file_;
    aside += ".corrupt-" + Date::now().formatLocal("%Y%m%d_%H%M%S");
    fs::rename(file_, aside, ec);
    logLine("⚠️ Settings file " + file_.string() + " could not be read; moved aside to " + aside.string() +
            (ec ? " (move failed: " + ec.message() + ")" : "") + " and starting with defaults");
}

void DefaultsStore::persistLocked() {
    try {
        writeFileAtomically(file_, values_.dump(2), true);
    } catch (const std::exception& e) {
        logLine(std::string("❌ Could not save settings: ") + e.what());
    }
}

std::optional<nlohmann::json> DefaultsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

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
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number()) return static_cast<long long>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) {
        try {
            return std::stoll(v->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double DefaultsStore::doubleValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_string()) {
        try {
            return std::stod(v->get<std::string>());
        } catch (...) {
            return 0.0;
        }
    }
    return 0.0;
}

std::optional<std::string> DefaultsStore::stringValue(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

void DefaultsStore::set(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    persistLocked();
}

void DefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) persistLocked();
}

nlohmann::json DefaultsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace ombrel::platform
