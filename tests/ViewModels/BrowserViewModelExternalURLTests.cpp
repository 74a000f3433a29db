// Addresses handed in from outside: only web pages and files are taken, each is
// filed once its page settles (a new topic, or a further visit of a known page),
// one that comes in during another intake waits its turn, and one that never loads
// is not filed at all.

#include "Platform/Notification.h"
#include "ProbeNavigationFixture.h"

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

TEST_F(ExternalURL, OnlyWebPagesAndFilesAreTakenFromOutside) {
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"https://example.org/a", true},   {"http://127.0.0.1:8080/", true},
        {"file:///home/me/page.html", true}, {"javascript:alert(1)", false},
        {"data:text/html,hi", false},      {"ftp://example.org/file", false},
        {"mailto:me@example.org", false},  {"ombrel://share/abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(BrowserViewModel::isExternalIntakeURL(url(c.address)), c.taken);
    }
    const auto madeBefore = engine->made.size();
    for (const char* refused : {"javascript:alert(1)", "data:text/html,hi", "ftp://example.org/file"}) {
        viewModel->openExternalURL(url(refused));
        run(0.2);
        EXPECT_FALSE(viewModel->probeWebView.get()) << refused;
        EXPECT_EQ(engine->made.size(), madeBefore) << refused;
    }
}

TEST_F(ExternalURL, ANewAddressBecomesATopicAndAKnownOneAVisitOfItsPage) {
    const auto before = historyCount();
    viewModel->openExternalURL(url("https://fresh.example.org/start"));
    run(0.2);
    EXPECT_TRUE(viewModel->isExternalURLProbing.get());
    auto view = probe();
    lands(view, "https://fresh.example.org/start");
    run(1.0);
    auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].url().absoluteString(), "https://fresh.example.org/start");
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_FALSE(viewModel->isExternalURLProbing.get());
    EXPECT_FALSE(viewModel->probeWebView.get());
    EXPECT_EQ(historyCount(), before + 1);

    // The same address again is a further visit of that page, in a topic of its own no more.
    viewModel->currentSiteNode.set(std::nullopt);
    viewModel->openExternalURL(url("https://fresh.example.org/start"));
    run(0.2);
    lands(probe(), "https://fresh.example.org/start");
    run(1.0);
    nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_FALSE(viewModel->isExternalURLProbing.get());
}

// A link given at launch can settle while a large map is still being read in the
// background: it is filed once the map is in, as a visit of the page the map holds,
// not as a second topic made before the load.
TEST_F(ExternalURL, AnAddressThatSettlesBeforeTheMapIsInIsFiledOnceTheMapIs) {
    addTopic("Known", {node("https://known.example.org/page")});
    graph().isLoaded.set(false);  // the background load is still taking the topics in
    viewModel->openExternalURL(url("https://known.example.org/page"));
    run(0.2);
    lands(probe(), "https://known.example.org/page");
    run(3.0);
    EXPECT_TRUE(viewModel->isExternalURLProbing.get()) << "filed before the map was in";
    EXPECT_FALSE(viewModel->currentSiteNode.get());

    graph().isLoaded.set(true);
    run(1.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u) << "a second topic for a page the map holds";
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_FALSE(viewModel->isExternalURLProbing.get());
}

TEST_F(ExternalURL, AnAddressThatComesInDuringAnIntakeWaitsItsTurn) {
    viewModel->openExternalURL(url("https://first.example.org/"));
    run(0.2);
    auto first = probe();
    viewModel->openExternalURL(url("https://second.example.net/"));
    run(0.2);
    EXPECT_EQ(viewModel->queuedExternalURLCount(), 1u);
    EXPECT_EQ(probe(), first) << "the waiting address loads nothing yet";

    lands(first, "https://first.example.org/");
    run(1.0);
    auto second = probe();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->loadedUrls, std::vector<std::string>{"https://second.example.net/"});
    lands(second, "https://second.example.net/");
    run(1.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].url().absoluteString(), "https://second.example.net/");
    EXPECT_EQ(viewModel->queuedExternalURLCount(), 0u);
}

TEST_F(ExternalURL, AnAddressThatNeverLoadsIsNotFiled) {
    std::vector<nlohmann::json> told;
    auto watching = platform::NotificationCenter::defaultCenter().addObserver(
        BrowserViewModel::kPageLoadFailedNotification,
        [&](const platform::Notification& notification) { told.push_back(notification.userInfo); });
    viewModel->openExternalURL(url("https://unreachable.example.org/"));
    run(0.2);
    ASSERT_TRUE(probe());
    viewModel->webViewRegistry().noteProbeLoadStarted(*probe());  // the engine begins the load
    run(10.3);
    EXPECT_TRUE(liveNodes().empty()) << "nothing is filed under a guess";
    EXPECT_FALSE(viewModel->isExternalURLProbing.get()) << "the next address is not held up";
    run(6.0);
    EXPECT_TRUE(liveNodes().empty());
    EXPECT_FALSE(viewModel->probeWebView.get());
    EXPECT_TRUE(viewModel->newSearchProbeError.get().has_value());
    ASSERT_EQ(told.size(), 1u) << "the user is told";
    EXPECT_NE(told[0].value("message", "").find("unreachable.example.org"), std::string::npos) << told[0].dump();
}

TEST_F(ExternalURL, ASlowPageThatLoadsAfterTheTimeLimitIsStillFiledOnce) {
    viewModel->openExternalURL(url("https://slow.example.org/"));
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
