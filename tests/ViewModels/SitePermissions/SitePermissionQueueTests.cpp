// The questions sites ask, one banner at a time: a second question for the same site
// and capability joins the open one; others wait their turn.

#include "ViewModels/SitePermissions/SitePermissionQueue.h"

#include "Platform/DefaultsStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class SitePermissionQueueTest : public ::testing::Test {
protected:
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    SitePermissionStore store{defaults};
    std::vector<std::string> grantedCapabilities;
    SitePermissionQueue queue{store, [this](const SitePermissionCapability& c) { grantedCapabilities.push_back(c.rawValue); }};
    std::vector<std::string> heard;

    std::function<void(const std::string&)> recorder(const std::string& who) {
        return [this, who](const std::string& word) { heard.push_back(who + ":" + word); };
    }
    std::string pendingText() const {
        const auto& p = queue.pending();
        return p ? p->domain + "/" + p->capability.rawValue : "none";
    }
};

}  // namespace

TEST_F(SitePermissionQueueTest, MergesQuestionsAndAnswersThemInTurn) {
    const auto geo = SitePermissionCapability::geolocation();
    const auto notify = SitePermissionCapability::notifications();
    queue.enqueue("maps.example", geo, recorder("shot"));
    queue.enqueue("maps.example", geo, recorder("watch"));
    queue.enqueue("maps.example", notify, recorder("notify"));
    queue.enqueue("news.example", geo, recorder("news"));
    queue.enqueue("maps.example", notify, recorder("notify2"));
    EXPECT_EQ(pendingText(), "maps.example/geolocation");
    ASSERT_EQ(queue.queued().size(), 2u);

    // A table of answers, each to the request then at the head.
    const struct {
        std::optional<SitePermissionDecision> answer;
        std::vector<std::string> heard;
        std::string nextPending;
    } steps[] = {
        {SitePermissionDecision::granted, {"shot:granted", "watch:granted"}, "maps.example/notifications"},
        {std::nullopt, {"notify:default", "notify2:default"}, "news.example/geolocation"},
        {SitePermissionDecision::denied, {"news:denied"}, "none"},
    };
    for (const auto& step : steps) {
        heard.clear();
        queue.resolve(step.answer);
        EXPECT_EQ(heard, step.heard);
        EXPECT_EQ(pendingText(), step.nextPending);
    }
    EXPECT_EQ(store.decision("maps.example", geo), SitePermissionDecision::granted);
    EXPECT_EQ(store.decision("maps.example", notify), std::nullopt) << "a dismissal stores nothing";
    EXPECT_EQ(store.decision("news.example", geo), SitePermissionDecision::denied);
    EXPECT_EQ(grantedCapabilities, std::vector<std::string>{"geolocation"});
    queue.resolve(SitePermissionDecision::granted);  // nothing pending: nothing happens
    EXPECT_EQ(pendingText(), "none");
}

TEST_F(SitePermissionQueueTest, AResolverReadsTheStoredDecisionAndAQuestionItAsksWaitsItsTurn) {
    const auto geo = SitePermissionCapability::geolocation();
    std::optional<SitePermissionDecision> seen;
    queue.enqueue("a.example", geo, [&](const std::string&) {
        seen = store.decision("a.example", geo);
        queue.enqueue("c.example", geo, recorder("c"));
    });
    queue.enqueue("b.example", geo, recorder("b"));
    queue.resolve(SitePermissionDecision::granted);
    EXPECT_EQ(seen, SitePermissionDecision::granted);
    EXPECT_EQ(pendingText(), "b.example/geolocation") << "first in, first out";
}

// A question goes with the page that asked it: the page's waiters hear "default" and
// nothing is stored; a request another page still waits for stays, one nobody waits
// for goes, and the banner then shows the next question.
TEST_F(SitePermissionQueueTest, APagesQuestionsGoWithThePage) {
    const auto geo = SitePermissionCapability::geolocation();
    const int pageA = 0, pageB = 0, pageC = 0;
    queue.enqueue("maps.example", geo, recorder("a-shot"), &pageA);
    queue.enqueue("maps.example", geo, recorder("b-shot"), &pageB);    // another view of the site
    queue.enqueue("news.example", geo, recorder("a-news"), &pageA);    // waits behind
    queue.enqueue("shop.example", geo, recorder("c-shop"), &pageC);
    int changes = 0;
    queue.changed().connect([&] { ++changes; });

    queue.withdraw(&pageA);
    EXPECT_EQ(heard, (std::vector<std::string>{"a-shot:default", "a-news:default"}));
    EXPECT_EQ(pendingText(), "maps.example/geolocation") << "page B still waits for it";
    ASSERT_EQ(queue.queued().size(), 1u);
    EXPECT_EQ(queue.queued().front().domain, "shop.example");
    EXPECT_EQ(changes, 1);

    queue.withdrawAllBut(&pageC);
    EXPECT_EQ(heard.back(), "b-shot:default");
    EXPECT_EQ(pendingText(), "shop.example/geolocation") << "the next question is shown";
    EXPECT_FALSE(store.decision("maps.example", geo));
    EXPECT_FALSE(store.decision("news.example", geo));

    queue.withdraw(&pageA);  // nothing of it is left
    EXPECT_EQ(heard.size(), 3u);
    queue.resolve(SitePermissionDecision::granted);
    EXPECT_EQ(heard.back(), "c-shop:granted");
    EXPECT_EQ(store.decision("shop.example", geo), SitePermissionDecision::granted);
}
