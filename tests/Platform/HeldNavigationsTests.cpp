/*
 * Tests a list of navigations that wait until a response shows whether they belong to the page or
 * to a frame. shouldHold decides what enters the list; entries leave when a page takes them, a
 * frame load is forgotten, a new page commits or the list is full.
 */
#include "Platform/HeldNavigations.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::platform;

namespace {

NavigationAction heldAction(const std::string& address, NavigationType type = NavigationType::other) {
    NavigationAction a;
    a.url = *Url::parse(address);
    a.type = type;
    return a;
}

}  // namespace

TEST(HeldNavigations, OnlyWhatThePageStartsByItselfWaitsForItsResponse) {
    struct Case {
        const char* name;
        NavigationAction action;
        bool held;
    };
    // Takes the action by value, so a row changes its own copy and the shared starting action
    // stays as it was.
    auto with = [](NavigationAction a, auto change) {
        change(a);
        return a;
    };
    // The one action that is held. The rows built from it differ in what should let them through
    // at once, such as a redirect or a user's click.
    const auto page = heldAction("https://a.example/frame.html");
    const std::vector<Case> cases = {
        {"script or frame load", page, true},
        {"server redirect", with(page, [](auto& a) { a.isRedirect = true; }), false},
        {"user's click", with(page, [](auto& a) { a.isUserGesture = true, a.type = NavigationType::linkActivated; }),
         false},
        {"new window", with(page, [](auto& a) { a.opensNewWindow = true; }), false},
        {"history step", heldAction("https://a.example/", NavigationType::backForward), false},
        {"reload", heldAction("https://a.example/", NavigationType::reload), false},
        {"about:blank", heldAction("about:blank"), false},
        {"data address", heldAction("data:text/html,hi"), false},
        {"outside scheme", heldAction("mailto:someone@a.example"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(HeldNavigations::shouldHold(c.action), c.held) << c.name;
}

TEST(HeldNavigations, ThePagesResponseTakesItsNavigationAndAFramesForgetsOne) {
    HeldNavigations held;
    // The same frame address is held twice, with the page's navigation between them, to show that
    // entries are counted and not merged by address. The count goes from three to two when one is
    // forgotten, then to one when the page takes its own.
    held.hold("https://other.example/frame.html", heldAction("https://other.example/frame.html"));
    held.hold("https://b.example/next.html", heldAction("https://b.example/next.html"));
    held.hold("https://other.example/frame.html", heldAction("https://other.example/frame.html"));

    // A frame's response forgets one frame load of its address; the other is still held.
    held.forgetFrameLoad("https://other.example/frame.html");
    EXPECT_EQ(held.size(), 2u);
    // An address that was not held gives nothing and leaves the list alone.
    EXPECT_FALSE(held.takeForPage("https://a.example/unknown.html"));
    auto taken = held.takeForPage("https://b.example/next.html");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->url.absoluteString(), "https://b.example/next.html");
    EXPECT_FALSE(held.takeForPage("https://b.example/next.html")) << "taken once";
    EXPECT_EQ(held.size(), 1u);
}

TEST(HeldNavigations, ACommittedPageDropsWhatItsPredecessorHeldAndTheListStaysBounded) {
    HeldNavigations held;
    held.hold("https://frames.example/never-answers.html", heldAction("https://frames.example/never-answers.html"));
    // Marks the boundary between old and new: what was held before this call is dropped at the
    // commit, what is held after it stays.
    held.pageLoadStarted();
    held.hold("https://frames.example/of-the-new-page.html", heldAction("https://frames.example/of-the-new-page.html"));
    held.pageCommitted();
    EXPECT_FALSE(held.takeForPage("https://frames.example/never-answers.html"));
    EXPECT_TRUE(held.takeForPage("https://frames.example/of-the-new-page.html"));

    // The list is empty again here. After a thousand additions it holds kLimit entries, with the
    // newest, 999, still present and the oldest, 0, pushed out.
    for (int i = 0; i < 1000; ++i) {
        const std::string address = "https://frames.example/" + std::to_string(i);
        held.hold(address, heldAction(address));
    }
    EXPECT_EQ(held.size(), HeldNavigations::kLimit);
    EXPECT_TRUE(held.takeForPage("https://frames.example/999"));
    EXPECT_FALSE(held.takeForPage("https://frames.example/0"));
}
