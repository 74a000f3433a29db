#pragma once

#include "Platform/SecretStore.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace ombrel::test {

/// A secret store in memory, safe from any thread, that can be told to refuse a write
/// or a read (as a locked or failing secret service does). Logins go through the
/// store's default keeping of them as generic secrets.
class FakeSecretStore final : public platform::SecretStore {
public:
    std::optional<std::string> get(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (refuseGet && refuseGet(std::string(account))) throw platform::SecureStorageError::keychain(5, "refused");
        const auto it = secrets_.find({std::string(service), std::string(account)});
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    void set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (refuseSet) throw platform::SecureStorageError::keychain(5, "refused");
        secrets_[{std::string(service), std::string(account)}] = std::string(secret);
        ++writes;
    }
    void remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        secrets_.erase({std::string(service), std::string(account)});
    }
    std::vector<std::string> accounts(std::string_view service) override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [key, secret] : secrets_)
            if (key.first == service) out.push_back(key.second);
        return out;
    }
    std::string backendName() const override { return "fake"; }

    /// Every secret stored, for tests that look for what must not be there.
    std::vector<std::pair<std::string, std::string>> everything() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [key, secret] : secrets_) out.emplace_back(key.second, secret);
        return out;
    }

    bool refuseSet = false;
    std::function<bool(const std::string& account)> refuseGet;
    int writes = 0;

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace ombrel::test
