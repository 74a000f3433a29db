// The root view follows what happens elsewhere: a download that starts plays the
// downloads ripple, the chat's arrivals and suggestions play the chat ripple and halo,
// a pin reveals the trough and a first pin shows its tutorial, an unsupported
// translation is told for 3 s, Command-Shift-R names the topic again after the hard
// reload, and a new search that fails reopens the search modal on its topic and text.

#include "App/AppNotifications.h"
#include "App/BrowserWindowModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/TempDir.h"
#include "App/BrowserWindowModelFixture.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Translation/PageTranslationDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace ombrel::test {
namespace {

using app::BrowserWindowModel;

class StartedDownload : public platform::WebViewDownload {
public:
    Url url() const override { return *Url::parse("https://files.example/report.pdf"); }
    void cancel() override {}
};

// Each case starts with the root view already made over default settings, and with dates tied to
// the scheduler, so one call to `wait` moves both timers and dates.
class BrowserWindowModelFollowUpsTest : public BrowserWindowModelTestBase {
protected:
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRoot();
        settle();
    }
    // Dates follow the manual clock (a new search's time-out reads them).
    void beforeLaunch() override {
        // The base `SetUp` calls this before `launch`, so the view model never starts on the real
        // date. The date is 1'700'000'000 plus the scheduler's seconds: a `wait(1.0)` makes
        // `Date::now()` exactly one second later. The lambda holds `this`, which is why `TearDown`
        // has to take it out again.
        Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(1'700'000'000.0 + scheduler.monotonicNow()); });
    }
    // The base tears down first, so the root view and view model go away while the manual date
    // still holds. The provider is emptied last; left in place, it would read the scheduler of a
    // fixture that is gone as soon as a later test asked for the date.
    void TearDown() override {
        BrowserWindowModelTestBase::TearDown();
        Date::setNowProviderForTesting({});
    }
    // Advancing the clock can leave follow-up work queued, so the queue is run dry before the case
    // looks at the state.
    void wait(double seconds) {
        scheduler.advance(seconds);
        settle();
    }
};

TEST_F(BrowserWindowModelFollowUpsTest, EachDownloadTheDelegateStartsPlaysTheRippleUntil2_5sAfterTheLatest) {
    TempDir folder;
    // `downloadFolder` holds this variable by reference, so giving it another path later redirects
    // the same delegate without building a new one.
    std::filesystem::path chosen = folder.path();
    BrowserWebViewDelegate::Environment environment;
    environment.registry = &viewModel->webViewRegistry();
    environment.downloadFolder = [&chosen] { return chosen; };
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    // The downloads are held by pointer so that each keeps its address while the vector grows;
    // they are passed by reference to the delegate and again to the manager at the end.
    std::vector<std::unique_ptr<StartedDownload>> downloads;
    const auto start = [&] {
        auto& download = *downloads.emplace_back(std::make_unique<StartedDownload>());
        std::optional<std::filesystem::path> destination;
        // The answer goes into a local of `start`, and an empty one means the delegate refused to
        // save. The callback must therefore have run before `settle` returns and the local is
        // read.
        delegate->decideDestination(download, "report.pdf", [&](auto d) { destination = d; });
        settle();
        return destination.has_value();
    };

    ASSERT_TRUE(start());
    EXPECT_TRUE(state().showDownloadRipple);
    EXPECT_EQ(state().downloadAnimTick, 1);
    wait(1.0);
    ASSERT_TRUE(start());
    EXPECT_EQ(state().downloadAnimTick, 2);
    // This is 3.0 s after the first start, past its 2.5 s, but only 2.0 s after the second. The
    // next wait brings it to 2.6 s after the second, when the ripple must be over.
    wait(2.0);
    EXPECT_TRUE(state().showDownloadRipple) << "the second start restarted the 2.5 s";
    wait(0.6);
    EXPECT_FALSE(state().showDownloadRipple);

    // A download that cannot be saved never started: no ripple.
    chosen = folder.path() / "not-a-folder";
    // A plain file now stands at the chosen path, so it cannot serve as a folder.
    std::ofstream(chosen) << "a file in the way";
    EXPECT_FALSE(start());
    EXPECT_FALSE(state().showDownloadRipple);
    EXPECT_EQ(state().downloadAnimTick, 2);

    // The shared list is left as it was found.
    auto& manager = DownloadsManager::shared();
    // `DownloadsManager::shared()` outlives the test, so entries left in it would show up in later
    // ones. Each download is finished first and its item then removed by id.
    for (const auto& download : downloads) manager.finish(*download);
    const auto left = manager.items.get();  // a copy: each removal replaces the list
    for (const auto& item : left) manager.remove(item.id);
}

TEST_F(BrowserWindowModelFollowUpsTest, TheChatRippleAndHaloPlayOnArrivalsAndOnSuggestionsForTheTopicShown) {
    const Uuid shownTopic = Uuid::random();
    std::optional<Uuid> chatTopic;
    // The hook reads `chatTopic` at the moment of the call, so a case can change the topic the
    // chat shows just by assigning the variable.
    root->suggestionCoordinator.currentChatSuggestionBranch = [&] { return chatTopic; };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool ripple;
        bool halo;
    };
    // The order of the rows matters: the third sets `chatTopic` to the shown topic, and the fourth
    // relies on it still being set. Run before the third, the fourth row would find no topic and
    // expect a halo that does not come.
    const std::vector<Case> cases = {
        {"a reply lands in the chat", [&] { root->agentChatModel.unreadArrivalTick = 1; }, true, false},
        {"suggestions land while the chat shows no topic",
         [&] { root->suggestionCoordinator.chatBatchLanded.emit(shownTopic); }, false, false},
        {"suggestions land for another topic",
         [&] {
             chatTopic = shownTopic;
             root->suggestionCoordinator.chatBatchLanded.emit(Uuid::random());
         },
         false, false},
        {"suggestions land for the topic the chat shows",
         [&] { root->suggestionCoordinator.chatBatchLanded.emit(shownTopic); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wait(10.0);  // every earlier ripple and halo is over
        // The ticks keep counting across cases, so each case compares with the values just before
        // its own act: a play adds exactly one and anything else adds nothing.
        const int ripples = state().chatAnimTick, halos = state().chatHaloTick;
        c.act();
        settle();
        EXPECT_EQ(state().showChatRipple, c.ripple);
        EXPECT_EQ(state().chatAnimTick, ripples + (c.ripple ? 1 : 0));
        EXPECT_EQ(state().showChatHalo, c.halo);
        EXPECT_EQ(state().chatHaloTick, halos + (c.halo ? 1 : 0));
    }
    wait(2.6);
    EXPECT_FALSE(state().showChatRipple);
    EXPECT_TRUE(state().showChatHalo) << "the halo stays 6.5 s";
    // 2.6 s and 4.0 s make 6.6 s since the suggestions landed, just past the halo's 6.5 s.
    wait(4.0);
    EXPECT_FALSE(state().showChatHalo);
}

TEST_F(BrowserWindowModelFollowUpsTest, MovingToAnotherTopicResetsTheChatUnlessSuppressedAndHalosUnseenSuggestions) {
    const SiteNode kites = addSiteNode("Kites", {"https://kites.example/"});
    const SiteNode boats = addSiteNode("Boats", {"https://boats.example/"});
    const Uuid boatsTopic = viewModel->findBranchContaining(boats.id)->id;
    int resets = 0;
    root->agentChatModel.resetForTopicSwitch = [&] { ++resets; };
    // Only the Boats topic has unseen suggestions, so the move to Kites tests the reset alone and
    // the move to Boats tests the halo.
    root->suggestionCoordinator.hasUnseenChatSuggestions = [&](const Uuid& id) { return id == boatsTopic; };

    viewModel->currentSiteNode = kites;
    settle();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(state().showChatHalo) << "Kites has nothing unseen";

    // The deadline lies an hour ahead on the manual clock, and nothing in this case advances that
    // clock, so the suppression still holds when the move to Boats is handled.
    root->suggestionCoordinator.chatResetSuppressedUntil = Date::fromUnixSeconds(Date::now().unixSeconds() + 3600);
    viewModel->currentSiteNode = boats;
    settle();
    EXPECT_EQ(resets, 1) << "a move the agent made itself keeps the conversation";
    EXPECT_TRUE(state().showChatHalo);
    EXPECT_EQ(state().chatHaloTick, 1);

    viewModel->currentSiteNode = boats;  // the same topic again
    settle();
    EXPECT_EQ(state().chatHaloTick, 1) << "no second halo while one shows";
}

TEST_F(BrowserWindowModelFollowUpsTest, APinRevealsTheTroughAndTheFirstPinShowsItsTutorialOnce) {
    const Uuid page = Uuid::random();
    // A request is a page with a number. The number tells a new request from a repeat: the page
    // with 1 a second time does nothing, while the same page with 2 reveals the trough again.
    root->livePins.pinRevealRequest = app::LivePinsSeam::PinRevealRequest{page, 1};
    settle();
    EXPECT_TRUE(state().isPageTroughVisible);
    EXPECT_EQ(state().scrollToSiteNodeTrigger, page);

    // Both effects of the first request are undone by hand, so that a repeat wrongly acted on
    // would show in the state.
    root->clearScrollToSiteNodeTrigger();
    root->setPageTroughVisible(false);
    root->livePins.pinRevealRequest = app::LivePinsSeam::PinRevealRequest{page, 1};  // the same request again
    settle();
    EXPECT_FALSE(state().isPageTroughVisible);
    EXPECT_FALSE(state().scrollToSiteNodeTrigger);
    root->livePins.pinRevealRequest = app::LivePinsSeam::PinRevealRequest{page, 2};
    settle();
    EXPECT_TRUE(state().isPageTroughVisible);
    EXPECT_EQ(state().scrollToSiteNodeTrigger, page);

    root->setPageTroughVisible(false);
    ASSERT_FALSE(settings->hasSeenTroughTutorial.get());
    // A rise of this tick stands for a newly created pin. The first one marks the tutorial as seen
    // in the settings, and that mark is what keeps the second tick, further down, from opening the
    // trough.
    viewModel->pins().pinCreatedTick = 1;
    settle();
    EXPECT_TRUE(settings->hasSeenTroughTutorial.get());
    EXPECT_TRUE(state().isPageTroughVisible);
    EXPECT_TRUE(state().showTroughTutorial);
    EXPECT_FALSE(state().showTroughCallout);
    // The callout comes later than the tutorial itself: it is still absent right after the pin and
    // present by 0.8 s.
    wait(0.8);
    EXPECT_TRUE(state().showTroughCallout);

    root->setPageTroughVisible(false);
    viewModel->pins().pinCreatedTick = 2;
    settle();
    EXPECT_FALSE(state().isPageTroughVisible) << "the tutorial shows once";
}

TEST_F(BrowserWindowModelFollowUpsTest, AnUnsupportedLanguagePairIsToldForThreeSecondsFromTheFirstNotice) {
    // The flag works as a one-shot signal: the root view shows the notice and lowers the flag, so
    // that raising it again counts as a new change.
    root->translation.translatePairUnsupported = true;
    settle();
    EXPECT_TRUE(state().showTranslateUnsupportedNotice);
    EXPECT_FALSE(root->translation.translatePairUnsupported.get()) << "set back for the next time";
    wait(2.0);
    root->translation.translatePairUnsupported = true;
    settle();
    // The clock now stands 3.01 s after the first notice but only 1.01 s after the second. Had the
    // second restarted the time, the notice would stay until 5 s.
    wait(1.01);
    EXPECT_FALSE(state().showTranslateUnsupportedNotice) << "a second notice does not extend the first";
    // At 6.01 s the notice is still gone, so the second one was not merely put off until after the
    // first.
    wait(3.0);
    EXPECT_FALSE(state().showTranslateUnsupportedNotice);
}

TEST_F(BrowserWindowModelFollowUpsTest, ControlShiftRReloadsFromTheNetworkAndTheMenuCommandNamesTheTopicAgain) {
    auto view = std::make_shared<FakeWebView>();
    view->setUrl(*Url::parse("https://kites.example/"));
    auto& registry = viewModel->webViewRegistry();
    registry.registerWebView(view);
    // The view is made the active one, so that the reload asked for by the keys lands on it and
    // shows in its `reloadCount`.
    registry.setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    int namings = 0;
    root->topicNaming.reanalyzeCurrentTopicNaming = [&] { ++namings; };

    KeyboardShortcutHandler keys;
    root->installKeyActions(keys);
    // Command with Shift reloads the page and leaves the naming hook alone. Command with Option,
    // pressed further down, does the reverse, so both counters are checked after each press.
    keys.handleKeyEvent(KeyboardShortcutHandler::Key::r, KeyboardShortcutHandler::command | KeyboardShortcutHandler::shift,
                        KeyboardShortcutHandler::Focus::webView, &scheduler);
    settle();
    EXPECT_EQ(view->reloadCount, 1);
    EXPECT_EQ(namings, 0) << "a hard reload asks the AI for nothing";

    // Posting the notification takes the menu's way to the naming hook, with no key involved.
    platform::NotificationCenter::defaultCenter().post(notifications::reanalyzeTopicNaming);
    settle();
    EXPECT_EQ(namings, 1);
    keys.handleKeyEvent(KeyboardShortcutHandler::Key::r, KeyboardShortcutHandler::command | KeyboardShortcutHandler::option,
                        KeyboardShortcutHandler::Focus::webView, &scheduler);
    settle();
    EXPECT_EQ(namings, 2) << "Control+Alt+R";
    EXPECT_EQ(view->reloadCount, 1) << "naming again loads nothing";
}

TEST_F(BrowserWindowModelFollowUpsTest, ANewSearchThatFailsReopensTheSearchModalOnItsTopicAndText) {
    const SiteNode kites = addSiteNode("Kites", {"https://kites.example/"});
    const Uuid topic = viewModel->findBranchContaining(kites.id)->id;
    // The probes are installed before the search is made, because the new search runs in a probe
    // web view that the case reads below.
    viewModel->probes().install();
    root->beginHere(topic, std::nullopt);
    settle();
    ASSERT_TRUE(viewModel->showSearchModal.get());
    EXPECT_EQ(state().beginTargetBranchId, topic);

    // The search goes out first and the modal closes after it, and closing clears the target
    // topic. What the modal shows after the failure can therefore not be left over from before; it
    // has to be put back from what was kept with the search.
    root->searchModalSearchInBranchAction("https://unreachable.test/", topic, std::string("unreachable kites"));
    root->setSearchModalShown(false);
    settle();
    EXPECT_FALSE(state().beginTargetBranchId) << "the modal closed with the search";
    ASSERT_TRUE(viewModel->probeWebView.get());
    viewModel->webViewRegistry().noteProbeLoadStarted(*viewModel->probeWebView.get());  // the engine begins the load
    // Time moves in sixteen steps of one second, with the queue run after each, so work that one
    // second sets off is done before the next begins. No answer ever comes from the engine, so the
    // search ends by its time-out.
    for (int i = 0; i < 16; ++i) wait(1.0);

    EXPECT_EQ(viewModel->newSearchProbeError.get(), "Connection timed out");
    EXPECT_TRUE(viewModel->showSearchModal.get()) << "the modal opens again to tell it";
    EXPECT_EQ(state().beginTargetBranchId, topic);
    EXPECT_FALSE(state().beginTargetSubtopicId);
    EXPECT_EQ(state().beginPrefillText, "unreachable kites");
    // The restore record is used up once the root view has applied it, so it cannot fill a later
    // modal with old text.
    EXPECT_FALSE(viewModel->beginModalRestore) << "taken by the root view";
}

TEST_F(BrowserWindowModelFollowUpsTest, ANewSearchToAHostThatDoesNotResolveIsRolledBackAndToldInTheModal) {
    const SiteNode kites = addSiteNode("Kites", {"https://kites.example/"});
    const Uuid topic = viewModel->findBranchContaining(kites.id)->id;
    viewModel->probes().install();
    BrowserWebViewDelegate::Environment environment;
    environment.registry = &viewModel->webViewRegistry();
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    // Without this connection the failure reported to the delegate would not reach the view model,
    // and the search would not be rolled back.
    viewModel->followUps().connect(*delegate);
    // Counted before the search is made, so the equal count at the end means the failed search
    // left no topic behind.
    const auto topicsBefore = graph().branches().size();

    root->beginHere(topic, std::nullopt);
    root->searchModalSearchInBranchAction("https://nowhere.invalid/", topic, std::string("nowhere kites"));
    root->setSearchModalShown(false);
    settle();
    // This is a copy of the pointer. It keeps the probe alive for the registry check after the
    // view model has let go of it.
    const auto probe = viewModel->probeWebView.get();
    ASSERT_TRUE(probe);
    // The failure is handed over directly, so this case needs no waiting, unlike the time-out. The
    // engine's wording, "Host not found", is replaced by the text the modal shows.
    delegate->didFailNavigation(*probe, {"g-resolver-error-quark", 0, "Host not found", std::nullopt, false});
    settle();

    EXPECT_EQ(viewModel->newSearchProbeError.get(), "Website cannot be found");
    EXPECT_FALSE(viewModel->probeWebView.get()) << "the viewer leaves the failed probe";
    EXPECT_FALSE(viewModel->webViewRegistry().hasActiveProbe(*probe));
    EXPECT_EQ(graph().branches().size(), topicsBefore);
    EXPECT_TRUE(viewModel->showSearchModal.get());
    EXPECT_EQ(state().beginTargetBranchId, topic);
    EXPECT_EQ(state().beginPrefillText, "nowhere kites");
}

// A new search made while a page is read, that fails: the modal tells it over the map,
// and once the user puts the modal away the page read before is on screen again.
TEST_F(BrowserWindowModelFollowUpsTest, ANewSearchThatFailsGivesBackThePageReadBeforeOnceTheModalCloses) {
    const SiteNode kites = addSiteNode("Kites", {"https://kites.example/"});
    viewModel->probes().install();
    BrowserWebViewDelegate::Environment environment;
    environment.registry = &viewModel->webViewRegistry();
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    viewModel->followUps().connect(*delegate);
    // Opens the page for real before the search, so there is something to give back: the viewer is
    // shown and Kites is the current node.
    root->handlePageClick(kites);
    settle();
    ASSERT_FALSE(state().isWebViewHidden) << "the page is read";
    ASSERT_EQ(viewModel->currentSiteNode.get()->id, kites.id);

    root->setSearchModalShown(true);
    root->searchModalSearchAction("https://nowhere.invalid/", std::string("nowhere kites"));
    // This close belongs to the search just made and leaves the probe running. The later close,
    // after the failure, is the user's own, and that is the one that brings Kites back.
    root->setSearchModalShown(false);
    settle();
    const auto probe = viewModel->probeWebView.get();
    ASSERT_TRUE(probe);
    delegate->didFailNavigation(*probe, {"g-resolver-error-quark", 0, "Host not found", std::nullopt, false});
    settle();
    ASSERT_TRUE(viewModel->showSearchModal.get()) << "the modal tells the failure";

    root->setSearchModalShown(false);
    settle();
    EXPECT_FALSE(state().isWebViewHidden) << "the page read before the search is on screen again";
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, kites.id);
}

TEST_F(BrowserWindowModelFollowUpsTest, ATranslationThatCannotBeMadeTellsWhyInTheNotice) {
    EXPECT_TRUE(state().translateNoticeText.empty());
    // The driver's own text goes through the same notice as an unsupported pair. The text was
    // empty before, so it can only have come from this assignment.
    viewModel->translation().failureNotice = std::string("Translation for French → English isn't available");
    settle();
    EXPECT_TRUE(state().showTranslateUnsupportedNotice);
    EXPECT_EQ(state().translateNoticeText, "Translation for French → English isn't available");
}

}  // namespace
}  // namespace ombrel::test
