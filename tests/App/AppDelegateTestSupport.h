/*
 * Builds an application delegate whose platform, updater, settings and defaults all belong to the
 * test, and takes it apart in the reverse order. The defaults store and the settings are installed
 * process-wide before the delegate is created and withdrawn only after it is gone. Tests call
 * launch themselves, which leaves room to change settings or flags first.
 */
#pragma once

#include "App/AppDelegate.h"
#include "App/AppTestSupport.h"
#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPGraphProvider.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPToolRegistry.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <memory>

namespace ombrel::test {

/// An application delegate over fake windows, a hand-driven updater and settings and
/// defaults in a temporary folder.
class AppDelegateTest : public MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        platform::DefaultsStore::setStandardForTesting(&defaults);
        settings = std::make_unique<SettingsManager>(defaults, secrets, [] { return std::nullopt; });
        SettingsManager::setSharedForTesting(settings.get());
        delegate = std::make_shared<app::AppDelegate>(
            fakePlatform, [this] { return std::make_unique<RecordingStandardDriver>(&standardStages); },
            [this](update::UserDriver& driver) {
                auto updater = std::make_unique<FakeUpdater>(driver);
                // Read when the delegate asks for its updater, so a test must set failUpdaterStart
                // before that.
                updater->failStart = failUpdaterStart;
                // Ownership leaves with the returned pointer; this raw copy is valid only as long
                // as the updater's owner keeps it.
                fakeUpdater = updater.get();
                return updater;
            });
    }
    void TearDown() override {
        delegate.reset();
        // Work still queued by the delegate runs here, while the settings and defaults it may use
        // exist.
        scheduler.runUntilIdle();
        SettingsManager::setSharedForTesting(nullptr);
        settings.reset();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        // The flag is static, so a test that ends in mid-transition would pass it on to the next
        // one.
        app::AppDelegate::isTransitioningToFullscreen = false;
        MainSchedulerTest::TearDown();
    }

    /// A launch as the first instance on a supported system.
    void launch() {
        ASSERT_TRUE(delegate->applicationWillFinishLaunching(std::nullopt, true));
        delegate->applicationDidFinishLaunching();
    }

    LogCapture log;
    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    MemorySecretStore secrets;
    std::unique_ptr<SettingsManager> settings;
    FakePlatform fakePlatform;
    std::vector<std::string> standardStages;
    FakeUpdater* fakeUpdater = nullptr;
    bool failUpdaterStart = false;
    std::shared_ptr<app::AppDelegate> delegate;
};

}  // namespace ombrel::test
