/*
 * Checks where views wait while they are not shown. Parking moves a view into the installed host,
 * suppresses its cursor tracking and lists it as warm; past three warm views the oldest is hidden
 * but stays in the host. willDisplay takes a view off the warm list and lifts the suppression.
 * Separately, the lot holds up to four images, listed by view, and hands each out once.
 */
#include "Services/Webviews/WebViewParkingLot.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class ParkingLotTest : public ::testing::Test {
protected:
    void install() {
        lot.install(&window, [this] { return &host; });
    }
    // The view is also held in views, so a test that wants it destroyed must clear views as well
    // as drop its own pointer.
    std::shared_ptr<FakeWebView> view() {
        auto v = std::make_shared<FakeWebView>();
        views.push_back(v);
        return v;
    }
    std::vector<const platform::WebView*> ids(std::initializer_list<std::shared_ptr<FakeWebView>> list) {
        std::vector<const platform::WebView*> out;
        for (const auto& v : list) out.push_back(v.get());
        return out;
    }
    int window = 0;
    LogCapture log;
    FakeWebViewHost host{&window};
    WebViewParkingLot lot;
    std::vector<std::shared_ptr<FakeWebView>> views;
};

}  // namespace

TEST_F(ParkingLotTest, KeepsTheThreeMostRecentlyParkedViewsWarm) {
    install();
    auto a = view(), b = view(), c = view(), d = view();
    // The first three fill the warm list; parking d pushes out a, the oldest, leaving b, c, d.
    for (const auto& v : {a, b, c, d}) lot.park(*v);
    EXPECT_EQ(lot.warmOrder(), ids({b, c, d}));
    EXPECT_TRUE(a->isHidden());
    for (const auto& v : {b, c, d}) EXPECT_FALSE(v->isHidden());
    for (const auto& v : {a, b, c, d}) {
        EXPECT_EQ(v->host(), &host);
        EXPECT_TRUE(v->isCursorTrackingSuppressed());
    }

    lot.park(*a);  // already in the host: nothing changes
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(lot.warmOrder(), ids({b, c, d}));
}

TEST_F(ParkingLotTest, WithoutAHostInAWindowParkingOnlyDetaches) {
    FakeWebViewHost elsewhere(&window);
    auto a = view();
    elsewhere.addWebView(*a);
    lot.park(*a);
    EXPECT_EQ(a->host(), nullptr);
    EXPECT_TRUE(lot.warmOrder().empty());

    install();
    // An installed host that is in no window counts as no host: the view is only detached, and its
    // cursor tracking is left alone.
    host.setWindow(nullptr);
    elsewhere.addWebView(*a);
    lot.park(*a);
    EXPECT_EQ(a->host(), nullptr);
    EXPECT_FALSE(a->isCursorTrackingSuppressed());
}

TEST_F(ParkingLotTest, ShownViewsAreNeverHiddenByEviction) {
    install();
    FakeWebViewHost container(&window);
    auto a = view(), b = view(), c = view(), d = view();
    lot.park(*a);
    container.addWebView(*a);  // shown elsewhere without willDisplay
    // Parking d evicts a from the warm list, but a now sits in another container, so eviction must
    // not hide it.
    for (const auto& v : {b, c, d}) lot.park(*v);
    EXPECT_FALSE(a->isHidden());

    // Parking a again makes the list c, d, a and evicts b; willDisplay then removes a, leaving c,
    // d.
    lot.park(*a);
    lot.willDisplay(*a);
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(a->isCursorTrackingSuppressed());
    EXPECT_EQ(lot.warmOrder(), ids({c, d}));
}

TEST_F(ParkingLotTest, InstallingAgainInTheSameWindowKeepsTheHost) {
    install();
    int made = 0;
    FakeWebViewHost other(&window);
    // The comma expression counts calls, so made staying 0 shows that the same window never asks
    // for a new host.
    lot.install(&window, [&] { return ++made, &other; });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(lot.parkView(), &host);

    int otherWindow = 0;
    FakeWebViewHost second(&otherWindow);
    lot.install(&otherWindow, [&] { return &second; });
    EXPECT_EQ(lot.parkView(), &second);
}

TEST_F(ParkingLotTest, KeepsTheFourMostRecentImagesAndHandsEachOutOnce) {
    auto a = view(), b = view(), c = view(), d = view(), e = view();
    for (const auto& v : {a, b, c, d, e}) lot.stashSnapshot(std::make_shared<FakeWebViewImage>("old"), *v);
    EXPECT_FALSE(lot.hasSnapshot(*a));
    EXPECT_EQ(lot.snapshotOrder(), ids({b, c, d, e}));

    // A second image for b replaces the first and moves b to the newest end.
    lot.stashSnapshot(std::make_shared<FakeWebViewImage>("new"), *b);
    EXPECT_EQ(lot.snapshotOrder(), ids({c, d, e, b}));
    auto image = lot.takeStashedSnapshot(*b);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pngData(), "new");
    EXPECT_EQ(lot.takeStashedSnapshot(*b), nullptr);
    EXPECT_EQ(lot.snapshotOrder(), ids({c, d, e}));
}

TEST_F(ParkingLotTest, ImagesNeverOutliveOrKeepTheirViews) {
    auto a = view();
    std::weak_ptr<FakeWebView> weak = a;
    lot.stashSnapshot(std::make_shared<FakeWebViewImage>("a"), *a);
    // Only the address is kept, to be compared once the view is gone; it must not be dereferenced.
    const platform::WebView* identity = a.get();
    views.clear();
    a.reset();
    EXPECT_TRUE(weak.expired()) << "the image does not keep its view alive";
    EXPECT_EQ(lot.snapshotOrder().size(), 1u);
    EXPECT_EQ(lot.snapshotOrder()[0], identity) << "the identity stays listed until evicted";
    auto b = view();
    lot.stashSnapshot(std::make_shared<FakeWebViewImage>("b"), *b);
    auto probe = view();
    EXPECT_EQ(lot.takeStashedSnapshot(*probe), nullptr);
}
