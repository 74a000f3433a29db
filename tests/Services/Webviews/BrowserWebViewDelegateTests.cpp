/*
 * Drives a BrowserWebViewDelegate with fake web views, a clock moved by hand and scripted prompts,
 * and checks what it does about crashes, downloads, popups, cookie messages, capture requests,
 * dialogs, file choosers and link clicks. The base fixture installs the manual scheduler before it
 * builds the registry and the delegate, and removes it after both are gone. Delayed effects
 * therefore show only once a test advances or drains that scheduler. The downloads list is shared
 * by the whole process, so the fixture notes its contents first and removes what a test added. A
 * derived fixture rebuilds the delegate with prompts that record each question and hold some
 * answers until the test releases them.
 */
#include "Platform/ManualScheduler.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/DownloadDoubles.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The environment's callbacks capture the fixture itself, so the delegate must not be used once
// the fixture is gone. TearDown drops the fixture's reference while the members those callbacks
// read still exist.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the registry and the delegate are made, so that nothing they schedule can
        // miss the manual clock.
        platform::Scheduler::setMain(&scheduler);
        registry = WebViewRegistry::createForTesting();
        BrowserWebViewDelegate::Environment env;
        env.registry = registry.get();
        env.downloadFolder = [this] { return dir.path(); };
        // Only the fixture's own view counts as displayed. A test that needs a background view
        // makes another FakeWebView.
        env.displayedWebView = [this] { return platform::WebViewPtr(view); };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(env));
    }
    void TearDown() override {
        // The shared downloads list is left as it was found.
        const auto left = DownloadsManager::shared().items.get();  // a copy: each removal replaces the list
        // Records that were listed before the test are skipped, so one test cannot remove
        // another's.
        for (const auto& item : left)
            if (!listedBefore.count(item.id)) DownloadsManager::shared().remove(item.id);
        // The delegate goes first because its environment holds a bare pointer to the registry.
        delegate.reset();
        registry.reset();
        platform::Scheduler::setMain(nullptr);
    }
    /// The records of the shared downloads list this test added.
    static std::vector<DownloadItem> addedDownloads(const std::set<Uuid>& before) {
        // This is a copy, so the erasing below leaves the shared list untouched.
        auto items = DownloadsManager::shared().items.get();
        std::erase_if(items, [&](const DownloadItem& item) { return before.count(item.id) > 0; });
        return items;
    }

    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string, which fails a comparison with expected text.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Filled while the fixture is constructed, before SetUp and the test body, so no download of
    // this test can be in it.
    const std::set<Uuid> listedBefore = [] {
        std::set<Uuid> ids;
        for (const auto& item : DownloadsManager::shared().items.get()) ids.insert(item.id);
        return ids;
    }();
    TempDir dir;
    platform::ManualScheduler scheduler;
    std::unique_ptr<WebViewRegistry> registry;
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
    std::shared_ptr<BrowserWebViewDelegate> delegate;
};

}  // namespace

// The wait grows with each crash in a row: none, 2 s, 8 s, and then no reload at all. The clock is
// stopped just before and just after the 2 s mark, at 1.9 s and 2.1 s, to pin that delay from both
// sides.
TEST_F(DelegateTest, ACrashedPageIsReloadedWithBackOffAndThenLeftForTheUser) {
    delegate->webContentProcessDidTerminate(*view);
    scheduler.runUntilIdle();
    EXPECT_EQ(view->reloadCount, 1);  // the first crash reloads at once

    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(1.9);
    EXPECT_EQ(view->reloadCount, 1);
    scheduler.advance(0.2);
    EXPECT_EQ(view->reloadCount, 2);  // the second after 2 s

    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(8.1);
    EXPECT_EQ(view->reloadCount, 3);  // the third after 8 s

    // Capturing starts after the third reload, so the message found must come from the fourth
    // crash.
    LogCapture log;
    delegate->webContentProcessDidTerminate(*view);
    scheduler.advance(60);
    EXPECT_EQ(view->reloadCount, 3);  // a fourth within the minute is left alone
    EXPECT_TRUE(log.contains("not reloading"));

    // A minute later the count starts again.
    scheduler.advance(61);
    delegate->webContentProcessDidTerminate(*view);
    scheduler.runUntilIdle();
    EXPECT_EQ(view->reloadCount, 4);
}

TEST_F(DelegateTest, APageThatCrashesAfterEachReloadFinishesIsStillLeftAloneInTheEnd) {
    // Each reload finishes before the page kills its process again; the gaps between
    // crashes vary, none reaching a quiet minute.
    view->setNavigationDelegate(delegate);
    const Url page = Url::parse("https://crash.example/loop.html").value();
    struct Step {
        double gapSeconds;  // from the reload's finish to the next crash
        int reloadsAfter;   // reloads made once the back-off has run out
    };
    // Crashes are 10 s further apart than the gaps listed, because of the wait after each one:
    // they fall at 0, 15, 70, 129, 159 and 218 s. The longest distance is 59 s, just under a
    // minute. The fourth crash has only one other in the minute before it and is still left alone,
    // so it is the unbroken chain that counts and not the number of crashes in the last 60 s.
    const std::vector<Step> steps = {{0, 1}, {5, 2}, {45, 3}, {49, 3}, {20, 3}, {49, 3}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        scheduler.advance(steps[i].gapSeconds);
        // The crash goes through the view, which passes it to the delegate set above, as the
        // finished load does too. A finished load must not clear the crash history, or this page
        // would be reloaded for ever.
        view->crashWebProcess();
        scheduler.advance(10);  // longer than any back-off
        EXPECT_EQ(view->reloadCount, steps[i].reloadsAfter) << "crash " << i + 1;
        view->finishLoad(page);  // the reload (when there was one) finishes
    }

    // A minute without a crash forgets the history: the next crash reloads at once.
    scheduler.advance(61);
    view->crashWebProcess();
    scheduler.runUntilIdle();
    EXPECT_EQ(view->reloadCount, 4);
}

// The probe ends only for a main frame response that is an attachment or of a type the view cannot
// show. The frame's file is both, yet it leaves the probe and the veil alone, since the page
// around it is still loading in its own right.
TEST_F(DelegateTest, AResponseThatBecomesADownloadEndsItsProbeAndTheLoadingVeil) {
    // The view a click followed (in place, or a new probe view) gets a file back.
    int loadsEnded = 0;
    BrowserWebViewDelegate::Environment::PagePane pane;
    pane.loadFailed = [&](platform::WebView&) { ++loadsEnded; };
    delegate->setPagePane(pane);
    struct Case {
        const char* name;
        std::optional<std::string> disposition;
        std::string mimeType;
        bool mainFrame;
        bool endsProbe;
    };
    const std::vector<Case> cases = {
        {"attachment", "attachment; filename=\"report.pdf\"", "application/octet-stream", true, true},
        {"type the view cannot show", std::nullopt, "application/x-unknown", true, true},
        {"a page", std::nullopt, "text/html", true, false},
        {"a frame's file", "attachment", "application/octet-stream", false, false},
    };
    for (const auto& c : cases) {
        // Each case gets a new view with a probe of its own, so an ended probe cannot affect the
        // next case.
        auto probing = std::make_shared<FakeWebView>();
        registry->registerWebView(probing);
        const Url file = *Url::parse("https://files.example/report.pdf?token=1");
        registry->startProbe(*probing, ProbeNavigationInfo{.initialClickURL = file});
        platform::NavigationResponse response;
        response.url = file;
        response.mimeType = c.mimeType;
        response.isMainFrame = c.mainFrame;
        response.canShowMimeType = c.mimeType == "text/html";
        response.isHttp = true;
        response.contentDisposition = c.disposition;
        // The counter runs on through all cases, so each one checks only its own difference.
        const int endedBefore = loadsEnded;
        // The policy chosen is ignored here. Only the effects on the probe and the pane are
        // checked.
        delegate->decidePolicyForResponse(*probing, response, [](platform::ResponsePolicy) {});
        EXPECT_EQ(registry->hasActiveProbe(*probing), !c.endsProbe) << c.name;
        EXPECT_EQ(loadsEnded - endedBefore, c.endsProbe ? 1 : 0) << c.name;
        // Lets work this case scheduled run before its view goes out of scope.
        scheduler.runUntilIdle();
    }
}

// A file a page made itself (a data or blob address) is named by the page or
// "download", with its media type's extension, never overwrites one there and is listed
// without its address; a page saves five at once, then one a second.
TEST_F(DelegateTest, FilesAPageMakesAreNamedByTheirTypeAndBoundedPerPage) {
    { std::ofstream(dir / "download.txt") << "mine"; }
    // Keeps every download object alive until the manager has been told at the end that it
    // finished.
    std::vector<std::unique_ptr<RecordingDownload>> downloads;
    const auto save = [&](const std::string& suggested, const std::string& address, const std::string& type,
                          const std::shared_ptr<FakeWebView>& from) {
        auto download = std::make_unique<RecordingDownload>();
        download->source = *Url::parse(address);
        download->type = type;
        download->view = from;
        std::optional<std::filesystem::path> chosen;
        // The answer is read straight after the call, so it has to arrive during it. An answer of
        // no path and no answer at all both read as "(refused)".
        delegate->decideDestination(*download, suggested, [&](std::optional<std::filesystem::path> p) { chosen = p; });
        downloads.push_back(std::move(download));
        return chosen ? chosen->filename().string() : std::string("(refused)");
    };
    // The file written above already has the plain name, so a number is added.
    EXPECT_EQ(save("download", "data:text/plain,hello%20world%0A", "text/plain", view), "download (1).txt");
    // The suggested name is only the tail of the data address, so it is dropped in favour of
    // "download" with the type's extension.
    EXPECT_EQ(save("pdf;base64,JVBERi0xLjQK.pdf", "data:application/pdf;base64,JVBERi0xLjQK", "application/pdf", view),
              "download.pdf");
    // The folder parts are stripped, which keeps the file inside the download folder, and the
    // media type is matched whatever its case.
    EXPECT_EQ(save("../../chart", "blob:https://site.example/4f1c", "image/PNG", view), "chart.png");
    EXPECT_EQ(save("fourth", "data:text/plain,4", "text/plain", view), "fourth.txt");
    EXPECT_EQ(save("fifth", "data:text/plain,5", "text/plain", view), "fifth.txt");
    EXPECT_EQ(save("again.txt", "data:text/plain,again", "text/plain", view), "(refused)") << "a sixth at once";
    // Another page has an allowance of its own; a file of the web is no file of the page's.
    auto other = std::make_shared<FakeWebView>();
    EXPECT_EQ(save("table.csv", "blob:https://other.example/77aa", "text/csv", other), "table.csv");
    // The view has used up its allowance by now, yet this file is accepted because it has a web
    // address. It also keeps its suggested name without an added extension, although its type is
    // PDF.
    EXPECT_EQ(save("report", "https://files.example/report", "application/pdf", view), "report");
    scheduler.advance(1.0);
    // One second gives back one save. The address names no type, and the file is treated as plain
    // text.
    EXPECT_EQ(save("later", "data:,later", "", view), "later.txt") << "once a second has passed";
    EXPECT_EQ(read(dir / "download.txt"), "mine");

    const auto added = addedDownloads(listedBefore);
    // Five saves at once, one from the other page, the web file and the later one make eight. The
    // refused save leaves no record.
    ASSERT_EQ(added.size(), 8u);
    for (const auto& item : added)
        if (item.filename != "report") {
            EXPECT_FALSE(item.sourceURL) << item.filename;
        }
    for (const auto& download : downloads) DownloadsManager::shared().finish(*download);
}

// The popup comes with a user gesture and is refused all the same: the running probe for a new
// search outweighs the gesture. The null result means that no window is made.
TEST_F(DelegateTest, AProbeStillFollowingANewSearchOpensNoWindow) {
    registry->registerWebView(view);
    ProbeNavigationInfo search;
    search.initialClickURL = *Url::parse("https://search.example/?q=kites");
    search.isNewSearch = true;
    registry->startProbe(*view, search);
    platform::NavigationAction open;
    open.url = *Url::parse("https://ads.example/");
    open.opensNewWindow = true;
    open.isUserGesture = true;
    LogCapture log;
    EXPECT_EQ(delegate->createWebView(*view, {}, open), nullptr);
    EXPECT_TRUE(log.contains("Suppressing popup from new search probe"));
}

// A message from a view that is not displayed changes nothing. Once lit, the shield stays lit
// through a later "notHandled" and goes out when the displayed view starts a new navigation. That
// reset is checked without draining the scheduler, so it must happen within the call.
TEST_F(DelegateTest, OnlyTheDisplayedViewLightsTheCookieShield) {
    auto background = std::make_shared<FakeWebView>();
    delegate->router().route("cookieConsent", *background, {{"type", "success"}, {"method", "selector"}});
    scheduler.runUntilIdle();
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
    delegate->router().route("cookieConsent", *view, {{"type", "success"}, {"method", "selector"}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->cookiesAutoRejected.get());
    delegate->router().route("cookieConsent", *view, {{"type", "notHandled"}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(delegate->cookiesAutoRejected.get());
    delegate->didStartProvisionalNavigation(*view);
    EXPECT_FALSE(delegate->cookiesAutoRejected.get());
}

namespace {

/// Answers the delegate's questions from a script and records them.
class AnsweringPrompts : public platform::WebViewPrompts {
public:
    void confirmOpenExternal(const Url&, std::function<void(bool)> decide) override { decide(false); }
    void openExternal(const Url&) override {}
    void runJavaScriptDialog(const platform::JavaScriptDialog& dialog, const std::string& host,
                             std::function<void(platform::JavaScriptDialogAnswer)> answer) override {
        // The question is recorded at once but the answer is only queued, so the test decides when
        // the delegate hears it.
        asked.push_back("dialog " + dialog.message + " from " + host + (dialog.offersToStop ? ", may stop" : ""));
        platform::JavaScriptDialogAnswer given;
        // Copied when the dialog is asked, so a test must set stopDialogs before it runs the
        // dialog and not merely before it releases the answer.
        given.stopDialogs = stopDialogs;
        pendingDialogs.push_back([answer, given] { answer(given); });
    }
    void askMediaCapture(const platform::MediaCaptureRequest&, const std::string& host,
                         std::function<void(bool)> decide) override {
        asked.push_back("media " + host);
        pendingMedia.push_back(std::move(decide));
    }
    void chooseFiles(const platform::OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) override {
        asked.push_back(std::string("files") + (request.allowsMultipleSelection ? " multiple" : ""));
        // Answers during the call, unlike dialogs and capture requests. An empty optional stands
        // for a cancelled chooser.
        choose(files);
    }
    void openFile(const std::filesystem::path&) override {}
    void revealFile(const std::filesystem::path&) override {}
    void openFolder(const std::filesystem::path&) override {}

    std::vector<std::string> asked;
    std::vector<std::function<void(bool)>> pendingMedia;
    std::vector<std::function<void()>> pendingDialogs;
    bool stopDialogs = false;
    std::optional<std::vector<std::filesystem::path>> files;
};

// The environment is handed over when a delegate is built, so prompts can only be added by
// building a second one in place of the base fixture's. This one is given no download folder, so
// tests that save files belong on the base fixture.
class DelegatePromptsTest : public DelegateTest {
protected:
    void SetUp() override {
        DelegateTest::SetUp();
        BrowserWebViewDelegate::Environment env;
        env.registry = registry.get();
        env.prompts = prompts;
        env.displayedWebView = [this] { return platform::WebViewPtr(view); };
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(env));
    }
    std::shared_ptr<AnsweringPrompts> prompts = std::make_shared<AnsweringPrompts>();
};

}  // namespace

TEST_F(DelegatePromptsTest, ASiteIsAskedOncePerRunForEachKindOfCapture) {
    using Kind = platform::MediaCaptureRequest::Kind;
    auto request = [](Kind kind, const char* origin) { return platform::MediaCaptureRequest{kind, Url::parse(origin)}; };
    std::vector<bool> answers;
    auto record = [&](bool granted) { answers.push_back(granted); };

    LogCapture log;
    delegate->decideMediaCapturePermission(*view, request(Kind::cameraAndMicrophone, "https://meet.example.org/"), record);
    // Stops the test here if no question was asked, since the next line indexes the list.
    ASSERT_EQ(prompts->pendingMedia.size(), 1u);
    prompts->pendingMedia[0](true);
    // A different path on the same site gets the kept answer and adds no question.
    delegate->decideMediaCapturePermission(*view, request(Kind::cameraAndMicrophone, "https://meet.example.org/room"), record);
    EXPECT_EQ(prompts->pendingMedia.size(), 1u) << "the answer given is kept for the site";

    // Another kind, or another site, is asked; a refusal is kept as well.
    delegate->decideMediaCapturePermission(*view, request(Kind::microphone, "https://meet.example.org/"), record);
    // Two questions are open at the same time, and each must get its own answer: index 1 is the
    // microphone, index 2 the other site's camera. The microphone is asked for although camera and
    // microphone together were already granted.
    delegate->decideMediaCapturePermission(*view, request(Kind::camera, "https://other.example.net/"), record);
    ASSERT_EQ(prompts->pendingMedia.size(), 3u);
    prompts->pendingMedia[1](false);
    prompts->pendingMedia[2](true);
    delegate->decideMediaCapturePermission(*view, request(Kind::microphone, "https://meet.example.org/"), record);
    EXPECT_EQ(prompts->pendingMedia.size(), 3u);
    // In order: granted by the user, the same answer kept, microphone refused, the other site's
    // camera granted, and the refusal kept.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, true, false}));
}

TEST_F(DelegatePromptsTest, APageThatKeepsOpeningDialogsCanBeStoppedUntilItsViewGoesToAnotherSite) {
    using Kind = platform::JavaScriptDialog::Kind;
    std::vector<std::string> answers;
    // Without a frame address the dialog is put down to the view's own page, and with one to the
    // frame's host. The returned true means the delegate takes charge of the dialog, whether or
    // not the user is asked.
    auto run = [&](Kind kind, const char* message, const char* frame = nullptr) {
        platform::JavaScriptDialog dialog;
        dialog.kind = kind;
        dialog.message = message;
        if (frame) dialog.frameURL = Url::parse(frame);
        EXPECT_TRUE(delegate->runJavaScriptDialog(*view, dialog, [&, message](platform::JavaScriptDialogAnswer a) {
            answers.push_back(std::string(message) + (a.confirmed ? " yes" : " no") + (a.text ? " text" : ""));
        }));
    };
    view->finishLoad(*Url::parse("https://storm.example.org/"));
    run(Kind::alert, "first");
    prompts->pendingDialogs.back()();
    prompts->stopDialogs = true;  // the user ticks the box of the second
    // The second dialog offers to stop further ones and the first did not. It counts for the same
    // page even though it comes from a frame of another site.
    run(Kind::alert, "second", "https://ads.example.net/frame");
    EXPECT_EQ(prompts->asked, (std::vector<std::string>{"dialog first from storm.example.org",
                                                        "dialog second from ads.example.net, may stop"}));
    // The wish to stop travels with the answer, so it can take effect only once this is released.
    prompts->pendingDialogs.back()();

    // Stopped: the page's dialogs and its frames' are answered at once, and it may still be left.
    run(Kind::confirm, "confirm");
    run(Kind::prompt, "prompt", "https://ads.example.net/frame");
    // Leaving is answered yes while the others get no. A no here would let a stopped page keep the
    // user from going away.
    run(Kind::beforeUnload, "leave");
    EXPECT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(answers, (std::vector<std::string>{"first no", "second no", "confirm no", "prompt no", "leave yes"}));

    // Another site in the same view asks afresh.
    prompts->stopDialogs = false;
    view->finishLoad(*Url::parse("https://calm.example.com/"));
    run(Kind::alert, "calm");
    // The text has no "may stop", so the new site also begins as if no dialog had been shown yet.
    EXPECT_EQ(prompts->asked.back(), "dialog calm from calm.example.com");
}

TEST_F(DelegatePromptsTest, AFileInputOpensTheFileChooserAndGetsOnlyWhatWasChosen) {
    std::vector<std::optional<std::vector<std::filesystem::path>>> chosen;
    auto record = [&](std::optional<std::vector<std::filesystem::path>> files) { chosen.push_back(std::move(files)); };
    platform::OpenPanelRequest single;
    platform::OpenPanelRequest several;
    several.allowsMultipleSelection = true;

    // The scripted files are still unset, so this first request acts as a cancelled chooser.
    EXPECT_TRUE(delegate->runOpenPanel(*view, single, record));
    prompts->files = std::vector<std::filesystem::path>{"/home/ann/a.txt", "/home/ann/b.txt"};
    EXPECT_TRUE(delegate->runOpenPanel(*view, several, record));
    EXPECT_EQ(prompts->asked, (std::vector<std::string>{"files", "files multiple"}));
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_FALSE(chosen[0]) << "cancelled: the page gets no files";
    EXPECT_EQ(chosen[1]->size(), 2u);
}

TEST_F(DelegateTest, CommitsAndFailuresLiftTheLinkVeilThatClicksRaise) {
    std::vector<std::string> pane;
    // The callbacks are given by position: veil raised, cleared, load failed, clip. Swapping two
    // of the same signature would compile and only change the recorded words.
    delegate->setPagePane({[&](bool cross) { pane.push_back(cross ? "veil cross" : "veil same"); },
                           [&](platform::WebView&) { pane.push_back("clear"); },
                           [&](platform::WebView& v) { pane.push_back(&v == view.get() ? "failed" : "failed other"); },
                           [&](platform::WebView&) { pane.push_back("clip"); }});
    // Gives the view a current page, against which the clicks below are judged as the same site or
    // another.
    view->finishLoad(*Url::parse("https://news.example.org/a"));
    registry->registerWebView(view);

    auto click = [&](const char* target) {
        platform::NavigationAction action;
        action.url = *Url::parse(target);
        action.type = platform::NavigationType::linkActivated;
        action.mouseButton = 1;
        std::optional<platform::NavigationPolicy> answer;
        delegate->decidePolicyForNavigationAction(*view, action, [&](platform::NavigationPolicy p) { answer = p; });
        // Stays empty if the delegate did not answer during the call, and then equals neither
        // policy.
        return answer;
    };
    EXPECT_EQ(click("https://news.example.org/b"), platform::NavigationPolicy::allow);
    EXPECT_EQ(pane, std::vector<std::string>{"veil same"});
    pane.clear();
    // A link to another site is cancelled in this view but still raises the veil, marked as
    // crossing sites.
    EXPECT_EQ(click("https://shop.example.net/"), platform::NavigationPolicy::cancel);
    EXPECT_EQ(pane, std::vector<std::string>{"veil cross"});
    pane.clear();

    delegate->didCommitNavigation(*view);
    // Even an error that says "cancelled" is reported to the pane as a failure, so the veil cannot
    // stay up after it.
    delegate->didFailNavigation(*view, platform::WebViewError{"WebKitNetworkError", 302, "cancelled"});
    EXPECT_EQ(pane, (std::vector<std::string>{"clear", "failed"}));
}
