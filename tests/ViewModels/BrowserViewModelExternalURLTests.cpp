// The intake of addresses from outside through the real view model: an address is
// filed once probe navigation settles its page (a new topic, or a further visit of a
// known page), and what the intake hands over to probe navigation when its page is
// slow: an address that never loads is not filed at all (and the user is told), one
// that loads after the intake's time is filed once. The intake on its own:
// tests/ViewModels/Intake/.

#include "Platform/Notification.h"
#include "ProbeNavigationFixture.h"
#include "ViewModels/Intake/ExternalURLIntake.h"

#include "Support/LogCapture.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class ExternalURL : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        viewModel->probes().install();
    }

    void run(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            scheduler.runUntilIdle();
            scheduler.advance(0.1);
        }
        scheduler.runUntilIdle();
    }

    /// The probe web view the intake loads in.
    std::shared_ptr<test::FakeWebView> probe() {
        return std::dynamic_pointer_cast<test::FakeWebView>(viewModel->probeWebView.get());
    }

    /// The engine loads the page to its end at `address`.
    void lands(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        ASSERT_TRUE(view);
        view->setUrl(url(address));
        view->finishLoad(url(address));
    }

    std::vector<SiteNode> liveNodes() {
        std::vector<SiteNode> nodes;
        for (const auto& branch : graph().branches())
            if (branch.isLive())
                for (const auto& n : branch.siteNodes)
                    if (n.isLive()) nodes.push_back(n);
        return nodes;
    }
};

}  // namespace

TEST_F(ExternalURL, ANewAddressBecomesATopicAndAKnownOneAVisitOfItsPage) {
    const auto before = historyCount();
    viewModel->externalURLs().open(url("https://fresh.example.org/start"));
    run(0.2);
    EXPECT_TRUE(viewModel->externalURLs().isProbing.get());
    auto view = probe();
    lands(view, "https://fresh.example.org/start");
    run(1.0);
    auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].url().absoluteString(), "https://fresh.example.org/start");
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_FALSE(viewModel->externalURLs().isProbing.get());
    EXPECT_FALSE(viewModel->probeWebView.get());
    EXPECT_EQ(historyCount(), before + 1);

    // The same address again is a further visit of that page, in a topic of its own no more.
    viewModel->currentSiteNode.set(std::nullopt);
    viewModel->externalURLs().open(url("https://fresh.example.org/start"));
    run(0.2);
    lands(probe(), "https://fresh.example.org/start");
    run(1.0);
    nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_FALSE(viewModel->externalURLs().isProbing.get());
}

TEST_F(ExternalURL, AnAddressThatNeverLoadsIsNotFiled) {
    std::vector<nlohmann::json> told;
    auto watching = platform::NotificationCenter::defaultCenter().addObserver(
        BrowserViewModel::kPageLoadFailedNotification,
        [&](const platform::Notification& notification) { told.push_back(notification.userInfo); });
    viewModel->externalURLs().open(url("https://unreachable.example.org/"));
    run(0.2);
    ASSERT_TRUE(probe());
    viewModel->webViewRegistry().noteProbeLoadStarted(*probe());  // the engine begins the load
    run(10.3);
    EXPECT_TRUE(liveNodes().empty()) << "nothing is filed under a guess";
    EXPECT_FALSE(viewModel->externalURLs().isProbing.get()) << "the next address is not held up";
    run(6.0);
    EXPECT_TRUE(liveNodes().empty());
    EXPECT_FALSE(viewModel->probeWebView.get());
    EXPECT_TRUE(viewModel->newSearchProbeError.get().has_value());
    ASSERT_EQ(told.size(), 1u) << "the user is told";
    EXPECT_NE(told[0].value("message", "").find("unreachable.example.org"), std::string::npos) << told[0].dump();
}

TEST_F(ExternalURL, ASlowPageThatLoadsAfterTheTimeLimitIsStillFiledOnce) {
    viewModel->externalURLs().open(url("https://slow.example.org/"));
    run(0.2);
    auto view = probe();
    run(10.5);
    EXPECT_TRUE(liveNodes().empty());
    view->scriptResult = "12:400";
    lands(view, "https://slow.example.org/");
    run(2.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].url().absoluteString(), "https://slow.example.org/");
}
