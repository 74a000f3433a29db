#pragma once

#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/NotificationCenter.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ombrel::test {

/// Secure storage in memory, which can be told to refuse writes.
class MemorySecretStore final : public SettingsSecretStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        auto it = items.find(account);
        return it == items.end() ? std::string() : it->second;
    }
    bool write(const std::string& account, const std::string& value) override {
        if (refuse) return false;
        if (value.empty())
            items.erase(account);
        else
            items[account] = value;
        return true;
    }
    std::map<std::string, std::string> items;
    bool refuse = false;
};

class SettingsManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsManager> open(std::optional<std::string> developerKey = std::nullopt) {
        return std::make_unique<SettingsManager>(defaults, secrets, [developerKey] { return developerKey; });
    }
    /// Counts posts of `name` on the default center while it lives.
    struct PostCounter {
        PostCounter(const char* name)
            : token(platform::NotificationCenter::defaultCenter().addObserver(name, [this](const auto&) { ++count; })) {}
        int count = 0;
        platform::ObserverToken token;
    };

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    MemorySecretStore secrets;
};

}  // namespace ombrel::test
