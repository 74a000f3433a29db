/*
 * These tests run the controller that places web views in a page viewer, with a fake surface, fake
 * views and a scheduler whose clock is moved by hand. A view starts in the parking lot, is taken
 * into the container when shown, stays there hidden after a switch and goes back to the lot when
 * the container leaves its window. Stashed images cover a view that returns from elsewhere.
 * Blocking, collapsed panes and element fullscreen are checked through what the surface was asked
 * to do.
 */
#include "App/Webviews/WebViewContainerController.h"
#include "Services/Webviews/WebViewParkingLot.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using platform::FullscreenState;

namespace {

/// A page viewer without a display: records what the controller asks of it.
class FakeContainer : public WebViewContainerSurface {
public:
    explicit FakeContainer(const void* window) : host(window) {}
    platform::WebViewHost& viewHost() override { return host; }
    Size boundsSize() const override { return size; }
    void showBlockedImage(std::shared_ptr<platform::WebViewImage> image) override { blockedImage = image; }
    void showBridgeOverlay(std::shared_ptr<platform::WebViewImage> image) override { overlay = image, fading = false; }
    // Starting the fade leaves the overlay's image in place. Whether the controller has let go of
    // it is asked through hasBridgeOverlay(), not through this field.
    void fadeOutBridgeOverlay(double seconds) override { fading = true, fadeSeconds = seconds; }
    void removeBridgeOverlay() override { overlay.reset(); }
    void setArrowCursor() override { ++arrowCursors; }
    void setFrozenSize(std::optional<Size> s) override { frozen = s; }
    // Without a screen nothing is covered and no placement is returned. Otherwise the placement is
    // a fixed one, so a test can recognise it when it comes back in restoreWindow().
    std::optional<WindowPlacement> coverScreenWithWindow() override {
        if (!hasScreen) return std::nullopt;
        covering = true;
        return WindowPlacement{1200, 800, false, true};
    }
    void restoreWindow(const std::optional<WindowPlacement>& placement) override {
        covering = false;
        // Each call is kept, empty placements included, so the tests can tell one restore from two
        // and a restore without a placement from none at all.
        restoredTo.push_back(placement);
    }

    FakeWebViewHost host;
    Size size{1000, 700};
    std::shared_ptr<platform::WebViewImage> blockedImage, overlay;
    bool fading = false;
    double fadeSeconds = 0;
    int arrowCursors = 0;
    std::optional<Size> frozen;
    bool hasScreen = true;
    bool covering = false;
    std::vector<std::optional<WindowPlacement>> restoredTo;
};


// The order of the members matters: the hosts take the address of window, and the controller is
// built from the container and the lot. Being declared last, it is destroyed first, while both
// still exist.
class ContainerTest : public MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        lot.install(&window, [this] { return &parkHost; });
    }
    // The label becomes the content of the view's next snapshot, which tells one view's image from
    // another's. The view is parked at once, so it starts with the lot's host.
    std::shared_ptr<FakeWebView> view(const char* label) {
        auto v = std::make_shared<FakeWebView>();
        v->nextSnapshot = std::make_shared<FakeWebViewImage>(label);
        lot.park(*v);
        return v;
    }
    bool inContainer(const platform::WebView& v) const { return v.host() == &container.host; }

    LogCapture log;
    // Only its address is used, as the identity of a window; the value is never read.
    int window = 0;
    FakeWebViewHost parkHost{&window};
    WebViewParkingLot lot;
    FakeContainer container{&window};
    WebViewContainerController controller{container, &lot, &scheduler};
};

}  // namespace

// The old view keeps its place in the container and is only hidden, which is why going back to it
// needs no covering image. Its snapshot is stashed all the same, for the case that it leaves
// later.
TEST_F(ContainerTest, SwitchingKeepsTheOldViewHiddenHereAndStashesItsImage) {
    auto a = view("A"), b = view("B");
    controller.setup(a);
    EXPECT_TRUE(inContainer(*a));
    EXPECT_FALSE(a->isCursorTrackingSuppressed());

    controller.setWebView(b);
    EXPECT_EQ(controller.webView(), b);
    EXPECT_TRUE(inContainer(*a) && inContainer(*b));
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    EXPECT_TRUE(lot.hasSnapshot(*a));

    controller.setWebView(a);  // A never left: no bridge overlay
    EXPECT_FALSE(controller.hasBridgeOverlay());
    EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(a->isHidden());
}

TEST_F(ContainerTest, SettingTheShownViewAgainChangesNothing) {
    auto a = view("A");
    controller.setup(a);
    // Counted after setup(), so that only requests made by the repeated call would show.
    const int requests = a->snapshotRequests;
    controller.setWebView(a);
    EXPECT_EQ(a->snapshotRequests, requests);
    EXPECT_TRUE(inContainer(*a));
}

TEST_F(ContainerTest, AViewMovedElsewhereIsParkedOnSwitch) {
    auto a = view("A"), b = view("B");
    controller.setup(a);
    FakeWebViewHost other(&window);
    // Another host takes the view while the controller still has it as the shown one. On the
    // switch it has to end in the lot, and no image is stashed for it.
    other.addWebView(*a);
    controller.setWebView(b);
    EXPECT_EQ(a->host(), &parkHost);
    EXPECT_FALSE(lot.hasSnapshot(*a));
}

TEST_F(ContainerTest, AReturningViewIsCoveredByItsImageThenItFades) {
    auto a = view("A"), b = view("B");
    // The image has to be in the lot before setup(), which looks for it when the view arrives.
    lot.stashSnapshot(std::make_shared<FakeWebViewImage>("A before"), *a);
    controller.setup(a);
    ASSERT_TRUE(container.overlay);
    EXPECT_EQ(container.overlay->pngData(), "A before");
    // The two advances stand on either side of the 0.25 s delay: nothing has happened at 0.24, and
    // at 0.26 the fade has begun.
    scheduler.advance(0.24);
    EXPECT_FALSE(container.fading);
    scheduler.advance(0.02);
    EXPECT_TRUE(container.fading);
    EXPECT_DOUBLE_EQ(container.fadeSeconds, 0.12);
    EXPECT_FALSE(controller.hasBridgeOverlay());

    // Switching within the quarter second removes the overlay at once.
    FakeWebViewHost other(&window);
    other.addWebView(*b);
    lot.stashSnapshot(std::make_shared<FakeWebViewImage>("B before"), *b);
    controller.setWebView(b);
    ASSERT_TRUE(container.overlay);
    // Cleared so that the last check can only see a fade begun after this point.
    container.fading = false;
    controller.setWebView(a);
    EXPECT_FALSE(container.overlay);
    // Runs well past the delay of B's overlay. Its timer must not start a fade now that A is
    // shown.
    scheduler.advance(1.0);
    EXPECT_FALSE(container.fading) << "the pending removal does nothing";
}

TEST_F(ContainerTest, LeavingTheWindowParksEveryViewAndJoiningTakesTheShownOneBack) {
    auto a = view("A"), b = view("B"), c = view("C");
    controller.setup(a);
    controller.setWebView(b);
    controller.setWebView(c);
    // A null window means the container is being taken out. The hidden views have to leave as well
    // as the shown one, and the lot's order shows them parked from the oldest to the latest shown.
    controller.viewWillMoveToWindow(nullptr);
    for (const auto& v : {a, b, c}) EXPECT_EQ(v->host(), &parkHost);
    const std::vector<const platform::WebView*> lastWarm{a.get(), b.get(), c.get()};
    EXPECT_EQ(lot.warmOrder(), lastWarm);

    // The host gets its window before the controller is told. Only C, the view last shown, is
    // taken back; A and B stay parked.
    container.host.setWindow(&window);
    controller.viewDidMoveToWindow();
    EXPECT_TRUE(inContainer(*c));
    EXPECT_EQ(a->host(), &parkHost);
    EXPECT_EQ(b->host(), &parkHost);
}

TEST_F(ContainerTest, BlockingShowsAStillImageOnceAndUnblockingShowsThePage) {
    auto a = view("A");
    // Snapshots now wait for completeSnapshots(), which lets the test act between the request and
    // the image's arrival.
    a->deferSnapshots = true;
    controller.setup(a);
    controller.setBlocked(true);
    controller.setBlocked(true);
    EXPECT_EQ(a->pendingSnapshotCount(), 1u) << "one still image for two blocks in a row";
    EXPECT_EQ(container.arrowCursors, 1);
    a->completeSnapshots(std::make_shared<FakeWebViewImage>("still"));
    ASSERT_TRUE(container.blockedImage);
    EXPECT_TRUE(a->isHidden());

    controller.setBlocked(false);
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(container.blockedImage);

    // The image is asked for, but the block ends before it arrives. Using it then would cover a
    // page that should be visible.
    controller.setBlocked(true);
    controller.setBlocked(false);
    a->completeSnapshots(std::make_shared<FakeWebViewImage>("late"));
    EXPECT_FALSE(container.blockedImage) << "an image arriving after unblocking is dropped";
    EXPECT_FALSE(a->isHidden());
}

TEST_F(ContainerTest, ANarrowPaneFreezesTheViewAtItsLastSize) {
    struct Step {
        double width;
        bool frozen;
    } steps[] = {{1.0, true}, {0.5, true}, {2.0, false}, {500, false}};
    controller.setup(view("A"));
    for (const auto& step : steps) {
        // The controller hears of the new size before the surface has it, so at the first step
        // boundsSize() still gives 1000 x 700. At the second step the bounds are already 1 wide,
        // and the frozen size must stay the one kept from before the collapse. A width of 1 still
        // counts as collapsed, 2 does not.
        controller.willSetSize({step.width, 700});
        container.size = {step.width, 700};
        EXPECT_EQ(controller.isCollapsedFrozen(), step.frozen) << step.width;
        EXPECT_EQ(container.frozen.has_value(), step.frozen) << step.width;
        if (step.frozen) {
            EXPECT_EQ(*container.frozen, (WebViewContainerSurface::Size{1000, 700}));
        }
    }
}

// The window is raised on entering and gets back exactly the placement saved then. The style
// script goes into the page on the way in and its removal script on the way out.
TEST_F(ContainerTest, ElementFullscreenRaisesAndRestoresTheWindow) {
    auto a = view("A");
    controller.setup(a);
    a->setFullscreenState(FullscreenState::entering);
    a->setFullscreenState(FullscreenState::inFullscreen);
    EXPECT_TRUE(container.covering);
    EXPECT_TRUE(controller.isWindowRaised());
    EXPECT_EQ(a->evaluatedScripts.back(), WebViewContainerController::kFullscreenStyleScript);

    a->setFullscreenState(FullscreenState::exiting);
    a->setFullscreenState(FullscreenState::notInFullscreen);
    EXPECT_FALSE(container.covering);
    ASSERT_EQ(container.restoredTo.size(), 1u);
    EXPECT_EQ(container.restoredTo[0], (WebViewContainerSurface::WindowPlacement{1200, 800, false, true}));
    EXPECT_EQ(a->evaluatedScripts.back(), WebViewContainerController::kFullscreenStyleRemovalScript);

    a->setFullscreenState(FullscreenState::notInFullscreen);
    EXPECT_EQ(container.restoredTo.size(), 1u) << "0 -> 0 does nothing";
}

TEST_F(ContainerTest, AWebProcessCrashInFullscreenRestoresTheWindow) {
    auto a = view("A");
    controller.setup(a);
    a->setFullscreenState(FullscreenState::inFullscreen);
    ASSERT_TRUE(container.covering);
    // After a crash the page may never report leaving fullscreen, so the window is restored right
    // away. A later report must not restore it a second time.
    a->crashWebProcess();
    EXPECT_FALSE(container.covering);
    EXPECT_FALSE(controller.isWindowRaised());
    EXPECT_EQ(container.restoredTo.size(), 1u) << "the window is restored at the crash";

    a->setFullscreenState(FullscreenState::notInFullscreen);
    EXPECT_EQ(container.restoredTo.size(), 1u) << "restored once";
    a->crashWebProcess();
    EXPECT_EQ(container.restoredTo.size(), 1u) << "a crash outside fullscreen leaves the window alone";
}

// Nothing is raised when there is no screen to cover. Leaving fullscreen still calls for one
// restore, with an empty placement because none was saved.
TEST_F(ContainerTest, WithoutAScreenEnteringFullscreenOnlyLogs) {
    auto a = view("A");
    controller.setup(a);
    container.hasScreen = false;
    a->setFullscreenState(FullscreenState::inFullscreen);
    EXPECT_FALSE(controller.isWindowRaised());
    a->setFullscreenState(FullscreenState::notInFullscreen);
    ASSERT_EQ(container.restoredTo.size(), 1u);
    EXPECT_FALSE(container.restoredTo[0]) << "no saved placement: a normal window, not moved";
}
