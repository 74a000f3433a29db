#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/ManualScheduler.h"
#include "Platform/NotificationCenter.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace ombrel;

TEST(PlatformSettingsSecretStore, KeysSurviveARestartInTheEncryptedStoreAndNeverInTheClear) {
    test::TempDir dir;
    auto files = std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "key.bin");
    PlatformSettingsSecretStore secrets(files);
    platform::DefaultsStore defaults(dir / "defaults.json");
    defaults.set("settings.api.openaiKey", "sk-open-clear-text");
    test::LogCapture log;
    {
        SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
        EXPECT_EQ(settings.openaiAPIKey.get(), "sk-open-clear-text");
        settings.anthropicAPIKeyOverride = "sk-ant-typed";
    }
    EXPECT_FALSE(defaults.contains("settings.api.openaiKey"));
    defaults.flush();
    for (const auto& file : {dir / "defaults.json", dir / "secrets.bin", dir / "key.bin"}) {
        const auto bytes = platform::readFile(file).value_or("");
        EXPECT_EQ(bytes.find("sk-"), std::string::npos) << file;
    }
    {
        SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
        EXPECT_EQ(settings.openaiAPIKey.get(), "sk-open-clear-text");
        EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "sk-ant-typed");
        settings.anthropicAPIKeyOverride = "";  // cleared: reads back empty
    }
    EXPECT_EQ(secrets.read(SettingsManager::kAnthropicKeyAccount), "");
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
}

namespace {

/// The real encrypted file store, whose reads wait until the test lets them answer,
/// so the test decides what happens while a read ahead is under way.
class HeldFileSecretStore final : public platform::SecretStore {
public:
    explicit HeldFileSecretStore(const std::filesystem::path& dir)
        : files_(dir / "secrets.bin", dir / "key.bin"), released_(release_.get_future().share()) {}

    // Reads first and answers once released: what a slow service would answer.
    std::optional<std::string> get(std::string_view service, std::string_view account) override {
        auto answer = files_.get(service, account);
        {
            std::lock_guard lock(mutex_);
            ++gets_;
            if (!signalled_) {
                signalled_ = true;
                entered_.set_value();
            }
        }
        released_.wait();
        if (failing) throw platform::SecureStorageError::keychain(5, "the service went away");
        return answer;
    }
    void set(std::string_view service, std::string_view account, std::string_view secret) override {
        ++sets;
        files_.set(service, account, secret);
    }
    void remove(std::string_view service, std::string_view account) override { files_.remove(service, account); }
    std::vector<std::string> accounts(std::string_view service) override { return files_.accounts(service); }
    std::string backendName() const override { return "held file"; }

    /// Waits until the first read has started (on whichever thread).
    void waitForFirstRead() { entered_future_.wait(); }
    void release() { release_.set_value(); }
    int gets() {
        std::lock_guard lock(mutex_);
        return gets_;
    }

    std::atomic<bool> failing{false};
    std::atomic<int> sets{0};

private:
    platform::EncryptedFileSecretStore files_;
    std::mutex mutex_;
    int gets_ = 0;
    bool signalled_ = false;
    std::promise<void> entered_;
    std::shared_future<void> entered_future_ = entered_.get_future().share();
    std::promise<void> release_;
    std::shared_future<void> released_;
};

}  // namespace

// The API keys are read ahead on a thread of their own at process start; the settings'
// first read takes that answer unless something changed the account meanwhile.
TEST(PlatformSettingsSecretStore, ReadAheadAnswersTheFirstReadUnlessTheAccountWasWrittenMeanwhile) {
    enum class Meanwhile { nothing, written, cleared, storeFails };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        std::optional<std::string> firstRead;
        int storeReads;  // reads the store answered, the read ahead's included
    };
    const Case cases[] = {
        {"the answer read ahead", Meanwhile::nothing, "sk-stored", 1},
        {"a key typed while the read was under way", Meanwhile::written, "sk-typed", 2},
        {"a key cleared while the read was under way", Meanwhile::cleared, "", 2},
        {"a store that fails", Meanwhile::storeFails, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto store = std::make_shared<HeldFileSecretStore>(dir.path());
        store->set(PlatformSettingsSecretStore::kService, "anthropic-api-key", "sk-stored");
        PlatformSettingsSecretStore secrets(store);
        test::LogCapture log;

        secrets.readAhead({"anthropic-api-key"});
        store->waitForFirstRead();
        if (c.meanwhile == Meanwhile::written) {
            EXPECT_TRUE(secrets.write("anthropic-api-key", "sk-typed"));
        }
        if (c.meanwhile == Meanwhile::cleared) {
            EXPECT_TRUE(secrets.write("anthropic-api-key", ""));
        }
        if (c.meanwhile == Meanwhile::storeFails) store->failing = true;
        // The first read waits for the thread, which answers once released.
        std::thread releaser([&] { store->release(); });
        EXPECT_EQ(secrets.read("anthropic-api-key"), c.firstRead);
        releaser.join();
        EXPECT_EQ(store->gets(), c.storeReads);

        // Later reads go to the store.
        store->failing = false;
        EXPECT_EQ(secrets.read("anthropic-api-key"), c.firstRead.value_or("sk-stored"));
        for (const auto& line : log.lines()) EXPECT_EQ(line.find("sk-"), std::string::npos) << line;
        if (c.meanwhile == Meanwhile::storeFails) {
            EXPECT_TRUE(log.contains("could not be read for 'anthropic-api-key'"));
        }
    }
}

// A secret service that does not answer holds no read for long: the read gives up after
// its wait (none here) and answers as for storage that could not be read; a later read
// takes the answer once the service gives it.
TEST(PlatformSettingsSecretStore, AReadGivesUpOnAReadAheadThatDoesNotAnswer) {
    test::TempDir dir;
    auto store = std::make_shared<HeldFileSecretStore>(dir.path());
    store->set(PlatformSettingsSecretStore::kService, "anthropic-api-key", "sk-stored");
    PlatformSettingsSecretStore secrets(store);
    secrets.setReadAheadWait(std::chrono::milliseconds(0));
    test::LogCapture log;

    secrets.readAhead({"anthropic-api-key"});
    store->waitForFirstRead();
    EXPECT_EQ(secrets.read("anthropic-api-key"), std::nullopt);
    EXPECT_TRUE(log.contains("did not answer for 'anthropic-api-key'"));
    EXPECT_EQ(store->gets(), 1) << "the read did not ask the hung store itself";

    std::promise<void> done;
    secrets.whenReadAheadDone([&] { done.set_value(); });
    store->release();
    done.get_future().wait();
    EXPECT_EQ(secrets.read("anthropic-api-key"), "sk-stored");
    EXPECT_EQ(store->gets(), 1) << "the late answer was taken, not read again";
}

// The settings read at start-up through a read ahead see the same keys, moved out of the
// defaults file as before.
TEST(PlatformSettingsSecretStore, SettingsStartedAfterAReadAheadSeeTheStoredKeys) {
    test::TempDir dir;
    auto files = std::make_shared<platform::EncryptedFileSecretStore>(dir / "secrets.bin", dir / "key.bin");
    files->set(PlatformSettingsSecretStore::kService, SettingsManager::kAnthropicKeyAccount, "sk-ant-kept");
    PlatformSettingsSecretStore secrets(files);
    platform::DefaultsStore defaults(dir / "defaults.json");
    defaults.set("settings.api.openaiKey", "sk-open-clear-text");

    secrets.readAhead({SettingsManager::kAnthropicKeyAccount, SettingsManager::kOpenAIKeyAccount});
    SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
    EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "sk-ant-kept");
    EXPECT_EQ(settings.openaiAPIKey.get(), "sk-open-clear-text");
    EXPECT_FALSE(defaults.contains("settings.api.openaiKey"));
    EXPECT_EQ(files->get(PlatformSettingsSecretStore::kService, SettingsManager::kOpenAIKeyAccount),
              "sk-open-clear-text");
}

// Settings made while the read ahead is still under way do not wait for it: the keys
// come in on the main thread once it answers, unless a key is asked for sooner; a key
// typed meanwhile is kept; nothing is written back.
TEST(PlatformSettingsSecretStore, SettingsMadeDuringTheReadAheadTakeTheKeysWhenItAnswers) {
    enum class Then { keysArrive, keyAskedForSooner, keyTypedMeanwhile };
    struct Case {
        const char* name;
        Then then;
        std::string anthropicKey;
        int keyChangePosts;
        int storeWrites;
    };
    const Case cases[] = {
        {"the keys arrive on the main thread", Then::keysArrive, "sk-ant-kept", 1, 0},
        {"a key asked for before the answer", Then::keyAskedForSooner, "sk-ant-kept", 1, 0},
        {"a key typed before the answer", Then::keyTypedMeanwhile, "sk-ant-typed", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualScheduler scheduler;
        platform::Scheduler::setMain(&scheduler);
        {
            test::TempDir dir;
            auto store = std::make_shared<HeldFileSecretStore>(dir.path());
            store->set(PlatformSettingsSecretStore::kService, SettingsManager::kAnthropicKeyAccount, "sk-ant-kept");
            store->sets = 0;
            PlatformSettingsSecretStore secrets(store);
            platform::DefaultsStore defaults(dir / "defaults.json");
            secrets.readAhead({SettingsManager::kAnthropicKeyAccount, SettingsManager::kOpenAIKeyAccount});
            store->waitForFirstRead();

            SettingsManager settings(defaults, secrets, [] { return std::nullopt; });
            EXPECT_TRUE(settings.apiKeysPending());
            EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), "");
            int posts = 0;
            auto token = platform::NotificationCenter::defaultCenter().addObserver(
                notifications::anthropicAPIKeyChanged, [&](const auto&) { ++posts; });

            if (c.then == Then::keyTypedMeanwhile) settings.anthropicAPIKeyOverride = "sk-ant-typed";
            if (c.then == Then::keyAskedForSooner) {
                std::thread releaser([&] { store->release(); });
                settings.waitForApiKeys();
                releaser.join();
                EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), c.anthropicKey);
            } else {
                store->release();
            }
            // The answer is handed to the main thread (a turn that does nothing when the
            // keys were asked for sooner).
            EXPECT_TRUE(scheduler.waitForPosted());
            scheduler.runUntilIdle();
            EXPECT_FALSE(settings.apiKeysPending());
            EXPECT_EQ(settings.anthropicAPIKeyOverride.get(), c.anthropicKey);
            EXPECT_EQ(settings.openaiAPIKey.get(), "");
            EXPECT_EQ(posts, c.keyChangePosts);
            EXPECT_EQ(store->sets, c.storeWrites);  // what came from the store is not written back
            EXPECT_EQ(store->get(PlatformSettingsSecretStore::kService, SettingsManager::kAnthropicKeyAccount),
                      c.anthropicKey);
        }
        platform::Scheduler::setMain(nullptr);
    }
}
