#include "App/Settings/OnDeviceModelReadiness.h"

#include "App/Setup/LocalModelServerChange.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/AIBackendFixture.h"
#include "Services/AI/OnDeviceModelBackend.h"

using namespace ombrel;

namespace {

/// The settings' line over a real status that looks at a model server stand-in on
/// 127.0.0.1, the address in use kept in a defaults file in a temporary folder.
class OnDeviceModelReadinessTest : public test::AIBackendTest {
protected:
    void SetUp() override {
        AIBackendTest::SetUp();
        platform::DefaultsStore::setStandardForTesting(&defaults);
        defaults.set(AIEndpoints::kLocalModelBaseKey, server.base());
    }
    void TearDown() override {
        counting.disconnect();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        AIBackendTest::TearDown();
    }
    /// Looks again and waits until the line reads `expected`.
    bool looksAgainAndReads(const std::string& expected) {
        const int before = changes;
        readiness.lookAgain();
        test::runMainUntil(scheduler, [&] { return changes > before && readiness.statusLine() == expected; });
        return readiness.statusLine() == expected;
    }

    OnDeviceModelStatus status;
    app::OnDeviceModelReadiness readiness{status, client};
    int changes = 0;
    sigc::connection counting = readiness.changed().connect([this] { ++changes; });
};

}  // namespace

// The line warns, saying why, until the server in use lists a model; then it says where
// pages go. Each look that finds something else is told.
TEST_F(OnDeviceModelReadinessTest, TheLineFollowsWhatALookAtTheServerInUseFinds) {
    EXPECT_EQ(readiness.statusLine(), "⚠ The on-device model has not been checked yet.");
    EXPECT_TRUE(looksAgainAndReads("⚠ The on-device model server is running but not ready: it lists no model yet."));
    server.setModels({"local-model"});
    EXPECT_TRUE(looksAgainAndReads(LocalModelServerChange::readyWords(server.base())));
    EXPECT_EQ(app::OnDeviceModelReadiness::defaultAddress(), AIEndpoints{}.localModelBase);
}
