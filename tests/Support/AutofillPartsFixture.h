#pragma once

#include "Services/AutofillCoordinator.h"
#include "Services/AutofillService.h"

#include "Models/SettingsManagerTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Support/FakeSecretStore.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <memory>
#include <optional>
#include <string>

namespace ombrel::test {

/// The autofill service over a settings file and a secret store of the test's own, and
/// the coordinator over it (its clock in June 2026), on the manual main scheduler.
class AutofillPartsTest : public MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        AutofillService::Environment environment;
        environment.secretStore = [store = secrets] { return store; };
        environment.defaults = &defaults;
        service = std::make_unique<AutofillService>(std::move(environment));
        AutofillCoordinator::Environment c;
        c.service = service.get();
        c.settings = settings.get();
        c.currentYear = [] { return 2026; };
        c.currentMonth = [] { return 6; };
        coordinator = std::make_unique<AutofillCoordinator>(std::move(c));
    }
    void TearDown() override {
        settle();
        coordinator.reset();
        service.reset();
        MainSchedulerTest::TearDown();
    }

    /// Runs the handlers' tasks to their end.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            service->waitUntilIdle();
            scheduler.runUntilIdle();
        }
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    MemorySecretStore settingsSecrets;
    std::unique_ptr<SettingsManager> settings =
        std::make_unique<SettingsManager>(defaults, settingsSecrets, [] { return std::optional<std::string>(); });
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::unique_ptr<AutofillService> service;
    std::unique_ptr<AutofillCoordinator> coordinator;
};

}  // namespace ombrel::test
