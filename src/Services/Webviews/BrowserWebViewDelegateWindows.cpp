/*
 * Carries out what pages ask of the program around them: windows, script dialogs, camera and
 * microphone use, file choice, downloads and cookie banner messages. A window passes through
 * createWebView, webViewReadyToShow and webViewDidClose, with popupRequests_ carrying its details
 * from the first step to the second. A download goes from decideDestination through progress to
 * finished or failed, and a view with a placeholder page is told of each step by script. Counts
 * and answers are held per view or per host, so one page's behaviour does not use up another's
 * allowance. Answers that arrive later hold a weak copy of lifetime_ and test it before they touch
 * this object.
 */
#include "Services/Webviews/BrowserWebViewDelegate.h"

#include "Models/SettingsManager.h"
#include "Platform/DataFolders.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/UniqueFile.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Downloads/InPageDownloadName.h"
#include "Services/Webviews/CookieConsentService.h"
#include "Services/Webviews/NavigationActionPolicy.h"
#include "Services/Webviews/NavigationResponsePolicy.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewLog.h"
#include "Services/Webviews/WebViewRegistry.h"


#include <algorithm>
#include <array>
#include <string_view>

namespace ombrel {

using platform::logLine;

namespace {

// Posts to the main scheduler, so the job runs after the current call has returned. With no main
// scheduler the job is dropped without running, so it suits work that may be skipped, such as
// releasing a reference.
void runLater(std::function<void()> job) {
    if (platform::Scheduler::hasMain()) platform::Scheduler::main().post(std::move(job));
}

// Gives the name shown to the user and used as a key for stored answers. No address gives an empty
// string, a file gives "this file", and an address without a host falls back to its scheme.
std::string hostOf(const std::optional<Url>& url) {
    if (!url) return {};
    if (url->isFileUrl()) return "this file";
    return url->host().value_or(url->scheme());
}

}  // namespace

// ---- Windows ------------------------------------------------------------------------------

std::shared_ptr<platform::WebView> BrowserWebViewDelegate::createWebView(platform::WebView& opener,
                                                                         const platform::WebViewConfiguration& configuration,
                                                                         const platform::NavigationAction& action) {
    // A web page never opens a window onto the file system or another application.
    const auto openerURL = opener.url();
    // A window may be asked for with no address, to be filled in by script later; there is then no
    // scheme to judge and the checks below still apply.
    if (!action.url.isEmpty()) {
        const bool fromWeb = openerURL && !openerURL->isFileUrl();
        // The file test depends on the opener being a web address, while the scheme test applies
        // whoever the opener is.
        if ((action.url.isFileUrl() && fromWeb) || !NavigationActionPolicy::isInternalScheme(action.url.scheme())) {
            logLine("⚠️ Refused a window for " + action.url.scheme() + " address from a web page");
            return nullptr;
        }
    }
    // A page opens a window only when the user asked for it (a click, a key), and one
    // window per request: a page cannot open windows faster than the user acts.
    if (!action.isUserGesture) {
        logLine("🚫 Refused a window the page opened without the user");
        return nullptr;
    }
    // The monotonic clock is not moved by changes to the system time. Without a main scheduler the
    // time stays 0.0, so a second request from one opener sees a gap of 0 and falls under any
    // positive spacing.
    const double t = platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0;
    if (const double* last = lastPopupAt_.find(opener); last && t - *last < kPopupSpacingSeconds) {
        logLine("🚫 Refused another window from the same page at once");
        return nullptr;
    }
    // A probe still following a new search never opens windows.
    if (const auto probe = registry().getProbe(opener); probe && probe->isNewSearch) {
        logLine("🚫 Suppressing popup from new search probe: " +
                (action.url.isEmpty() ? std::string("about:blank") : action.url.redactedForLog()));
        return nullptr;
    }
    // Windows the pool has let go of are not kept alive here.
    std::erase_if(popups_, [this](const auto& p) { return !p || !registry().getWebViewId(*p); });
    // Recorded once all the checks have passed, so a refused request does not lengthen the wait
    // for the next one.
    lastPopupAt_.set(opener, t);
    auto popup = factory().makeWebView(configuration);
    auto& pool = registry();
    // Registration gives the window its id. It has to have one, because the next request drops
    // from popups_ whatever the registry has no id for.
    pool.registerWebView(popup);
    if (auto source = pool.getSourceSiteNode(opener)) pool.setSourceSiteNode(*popup, *source);
    popups_.push_back(popup);
    // Kept until webViewReadyToShow, which knows the window's size but not who asked for it. The
    // opener is held weakly, so a window that is never shown does not keep its opener alive.
    popupRequests_.set(*popup, PopupRequest{opener.weak_from_this(), action.url});
    if (env_.followUps.adoptPopup) env_.followUps.adoptPopup(popup, opener, action.url);
    logLine("🪟 Popup window adopted for " + (action.url.isEmpty() ? std::string("(blank)") : action.url.redactedForLog()));
    return popup;
}

// Second step of a window's opening: works out which kind of window it is and has it presented.
// The stored request works as a one-time ticket: a window that createWebView did not make, or one
// already shown, has none and is ignored.
void BrowserWebViewDelegate::webViewReadyToShow(platform::WebView& window, const WindowFeatures& features) {
    const PopupRequest* request = popupRequests_.find(window);
    if (!request) return;
    const auto popup = window.shared_from_this();
    // A window the user opened: it names an address and asks for no size, or stays on
    // its opener's site. Another site's sized window is a script's (a sign-in, a share).
    bool openedAsNewWindow = false;
    // A window without an address stays false here and is treated as a script's window.
    if (!request->url.isEmpty()) {
        const auto opener = request->opener.lock();
        const auto openerURL = opener ? opener->url() : std::nullopt;
        // An opener that has gone, or has no host, counts as another site, and then the size alone
        // decides. For a link to another site with no size the result is true; for a sized window
        // on another site it is false; for a sized window on the opener's own site it is true.
        const bool sameSite = openerURL && !openerURL->effectiveHost().empty() &&
                              !NavigationActionPolicy::differentSites(*openerURL, request->url);
        openedAsNewWindow = !features.sizeGiven || sameSite;
    }
    // Erased after its address has been read, since request points into this map. It goes before
    // the hooks run, so a repeated signal finds nothing to show.
    popupRequests_.erase(window);
    if (env_.followUps.popupShown) env_.followUps.popupShown(popup, openedAsNewWindow);
    if (env_.presentPopup) env_.presentPopup(popup);
}

// Takes a window down in order: the hooks run while the view still has its registry id, then the
// list and the registry let go of it.
void BrowserWebViewDelegate::webViewDidClose(platform::WebView& view) {
    logLine("🪟 Window closed by its page");
    auto keep = view.shared_from_this();  // the page's own signal is still running
    if (env_.followUps.popupClosed) env_.followUps.popupClosed(view);
    if (env_.popupClosed) env_.popupClosed(view);
    std::erase_if(popups_, [&](const auto& p) { return p.get() == &view; });
    if (auto id = registry().getWebViewId(view)) registry().destroyWebView(*id);
    // The empty job exists for its capture. It holds the last reference made here until the main
    // scheduler runs it, after the page's signal has unwound; destroying the view sooner would
    // pull it from under its own caller.
    runLater([keep] {});
}

// Returns false, with answer not called, when there is nobody to ask. Otherwise it returns true
// and answer is called either at once, for a stopped page, or when the user responds.
bool BrowserWebViewDelegate::runJavaScriptDialog(platform::WebView& view, const platform::JavaScriptDialog& dialog,
                                                 std::function<void(platform::JavaScriptDialogAnswer)> answer) {
    if (!env_.prompts) return false;
    // The user is shown the host of the frame that asked, while the count below goes by the page's
    // own host. A page therefore cannot start a new count by asking from another frame.
    const std::string host = hostOf(dialog.frameURL ? dialog.frameURL : view.url());
    // A page that opens dialogs one after another would hold the window until each is
    // answered: from its second one the user can stop them, the page's frames' with them.
    const std::string site = hostOf(view.url());
    PageDialogs& record = pageDialogs_(view);
    // Moving to another host starts afresh, with both the count and the user's stop forgotten.
    // Moving between pages of one host keeps them.
    if (record.host != site) record = PageDialogs{site};
    if (record.stopped) {
        logLine("🔕 A dialog of a page whose dialogs the user stopped, answered at once");
        platform::JavaScriptDialogAnswer cancel;
        // Stopped dialogs are answered as cancelled, except the question asked on leaving a page:
        // cancelling that one would hold the user on the page.
        cancel.confirmed = dialog.kind == platform::JavaScriptDialog::Kind::beforeUnload;  // the user may leave
        answer(cancel);
        return true;
    }
    platform::JavaScriptDialog shown = dialog;
    // Read before the count goes up: the first dialog sees 0 and makes no offer, the second sees 1
    // and does.
    shown.offersToStop = record.shown > 0;
    ++record.shown;
    std::weak_ptr<WebView> weakView = view.weak_from_this();
    std::weak_ptr<const int> alive = lifetime_;
    env_.prompts->runJavaScriptDialog(
        shown, host, [this, alive, weakView, site, answer = std::move(answer)](platform::JavaScriptDialogAnswer given) {
            // The view may have closed or moved to another host while the dialog was open. The
            // stop is stored just for the host that showed the dialog, but the page's answer is
            // delivered in every case.
            if (given.stopDialogs && !alive.expired())
                if (auto asker = weakView.lock())
                    if (PageDialogs* now = pageDialogs_.find(*asker); now && now->host == site) now->stopped = true;
            answer(std::move(given));
        });
    return true;
}

// Answers from memory when it can and asks the user otherwise. The host is the asking origin's, or
// the view's own if the request names none.
void BrowserWebViewDelegate::decideMediaCapturePermission(platform::WebView& view,
                                                          const platform::MediaCaptureRequest& request,
                                                          std::function<void(bool)> decide) {
    const std::string host = hostOf(request.origin ? request.origin : view.url());
    const char* kind = request.kind == platform::MediaCaptureRequest::Kind::camera       ? "camera"
                       : request.kind == platform::MediaCaptureRequest::Kind::microphone ? "microphone"
                                                                                         : "camera+microphone";
    logLine(std::string("📷 Media capture permission requested: ") + kind + " from " + host);
    // A site asks once per run for each kind: the answer given is kept.
    const auto key = std::make_pair(host, static_cast<int>(request.kind));
    // Host and kind together form the key, so a camera answer does not cover a later request for
    // camera and microphone together; that one is asked separately.
    if (const auto known = mediaCaptureAnswers_.find(key); known != mediaCaptureAnswers_.end())
        return decide(known->second);
    // This refusal is not stored, so the user can still be asked once prompts are available.
    if (!env_.prompts) return decide(false);
    std::weak_ptr<const int> alive = lifetime_;
    env_.prompts->askMediaCapture(request, host, [this, alive, key, decide = std::move(decide)](bool granted) {
        // Storing the answer needs this object, passing it on does not: the page gets its reply
        // even if the delegate has gone meanwhile.
        if (!alive.expired()) mediaCaptureAnswers_[key] = granted;
        decide(granted);
    });
}

// Returns false without calling choose when there are no prompts, so the caller knows the request
// was not taken.
bool BrowserWebViewDelegate::runOpenPanel(WebView&, const platform::OpenPanelRequest& request,
                                          std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) {
    if (!env_.prompts) return false;
    env_.prompts->chooseFiles(request, std::move(choose));
    return true;
}

// ---- Downloads ----------------------------------------------------------------------------

std::filesystem::path BrowserWebViewDelegate::downloadFolder() const {
    // The environment's folder comes first, then the user's setting, then the platform's default
    // when the setting is empty.
    if (env_.downloadFolder) return env_.downloadFolder();
    const auto chosen = SettingsManager::shared().downloadLocation.get();
    return chosen.empty() ? platform::DataFolders::downloads() : chosen;
}

const BrowserWebViewDelegate::Placeholder* BrowserWebViewDelegate::placeholder(const platform::WebView& view) {
    return placeholders_.find(view);
}

// Prefers the view noted in decideDestination. If that view has since closed the result is null,
// with no second look at the download; a download not noted there is asked for its own view.
std::shared_ptr<platform::WebView> BrowserWebViewDelegate::viewForDownload(platform::WebViewDownload& download) const {
    auto it = downloadViews_.find(&download);
    return it == downloadViews_.end() ? download.webView() : it->second.lock();
}

// Picks and reserves the file for a download. Each path calls decide once, with no value when the
// download is refused or the file cannot be made.
void BrowserWebViewDelegate::decideDestination(platform::WebViewDownload& download, const std::string& suggestedFilename,
                                               std::function<void(std::optional<std::filesystem::path>)> decide) {
    const auto folder = downloadFolder();
    // The error is not examined here because a folder that could not be made shows up below, when
    // creating the file in it fails.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // A file a page made itself (a blob or data address) is named by the page, or
    // "download", with the extension of its media type; a page saves only so many.
    const Url source = download.url();
    // Without a view there is no allowance to charge, so a page-made file that has none is refused
    // as well.
    if (in_page_download::isInPageAddress(source))
        if (auto view = download.webView(); !view || !admitInPageDownload(*view)) {
            logLine("⚠️ Refused a file the page made: it saves them too fast");
            decide(std::nullopt);
            return;
        }
    const std::string name = in_page_download::isInPageAddress(source)
                                 ? in_page_download::fileName(suggestedFilename, source, download.mimeType())
                                 : suggestedFilename;
    // The name is taken by creating the file: two downloads of one name never share it.
    auto destination = platform::createUniqueFile(folder, name);
    if (!destination) {
        logLine("❌ Download cannot be saved in " + folder.string());
        decide(std::nullopt);
        return;
    }
    logLine("📥 Download destination: " + destination->string());
    if (auto view = download.webView()) {
        // Keyed by the download's address, so downloadFinished and downloadFailed must erase the
        // entry before another download can come to live at that address.
        downloadViews_[&download] = view;
        if (Placeholder* p = placeholders_.find(*view)) {
            // The placeholder page's buttons read these two: openFile and revealFile need the
            // destination, openFolder the folder.
            p->destination = destination;
            p->folder = folder;
        }
    }
    decide(destination);
    DownloadsManager::shared().registerDownload(download, destination->filename().string(), *destination,
                                                download.url(), download.expectedBytes());
}

// Limits page-made files with an allowance that refills over time. Each view starts with a full
// burst, each admitted file costs 1, and a view with less than 1 left is refused.
bool BrowserWebViewDelegate::admitInPageDownload(WebView& view) {
    const double t = platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0;
    DownloadAllowance* allowance = inPageDownloads_.find(view);
    if (!allowance) allowance = &inPageDownloads_.set(view, DownloadAllowance{kInPageDownloadBurst, t});
    // Time since the last count is turned into allowance: one whole spacing gives back 1, half a
    // spacing 0.5. The cap keeps a long quiet spell from saving up more than one burst.
    allowance->left =
        std::min(kInPageDownloadBurst, allowance->left + (t - allowance->countedAt) / kInPageDownloadSpacingSeconds);
    // Updated on refusal too, since the time elapsed has already been added to left; counting it
    // again would refill too fast.
    allowance->countedAt = t;
    if (allowance->left < 1) return false;
    allowance->left -= 1;
    return true;
}

void BrowserWebViewDelegate::downloadProgressed(platform::WebViewDownload& download, double fraction) {
    DownloadsManager::shared().updateProgress(download, download.receivedBytes(), download.expectedBytes());
    if (auto view = viewForDownload(download)) updatePlaceholder(*view, "progress", std::to_string(fraction));
}

void BrowserWebViewDelegate::downloadFinished(platform::WebViewDownload& download) {
    // Looked up before the entry is erased, because the lookup uses that entry. The shared pointer
    // then keeps the view alive to the end of the method.
    auto view = viewForDownload(download);
    downloadViews_.erase(&download);
    DownloadsManager::shared().finish(download);
    logLine("📥 Download finished: " + download.url().redactedForLog());
    if (!view) return;
    const Placeholder* p = placeholders_.find(*view);
    // Nothing is opened by itself: the download page offers to open the file.
    if (p && p->destination) updatePlaceholder(*view, "complete", p->destination->filename().string());
}

void BrowserWebViewDelegate::downloadFailed(platform::WebViewDownload& download, const platform::WebViewError& error) {
    auto view = viewForDownload(download);
    downloadViews_.erase(&download);
    // A cancelled download is listed as such and not as a failure. Both kinds still put the
    // placeholder page, if there is one, into its "failed" state.
    if (error.isCancellation)
        DownloadsManager::shared().cancelled(download);
    else
        DownloadsManager::shared().fail(download, error.message.empty() ? "Failed" : error.message);
    logLine("❌ Download failed: " + error.message);
    if (view && placeholders_.contains(*view)) updatePlaceholder(*view, "failed", error.message);
}

// Stores the state on the view's record and passes it to the page. A view without a placeholder is
// left alone, so ordinary pages are not sent this script.
void BrowserWebViewDelegate::updatePlaceholder(platform::WebView& view, const std::string& state,
                                               const std::string& detail) {
    Placeholder* p = placeholders_.find(view);
    if (!p) return;
    p->state = state;
    p->detail = detail;
    // The typeof test covers a page that has not defined the function yet. A progress detail such
    // as 0.500000 goes in bare so the script receives a number; other details are file names or
    // messages and must be quoted as literals.
    view.evaluateJavaScript("if (typeof updateDownload === 'function') updateDownload(" +
                            CookieConsentService::javaScriptStringLiteral(state) + ", " +
                            (state == "progress" ? detail : CookieConsentService::javaScriptStringLiteral(detail)) + ");");
}

void BrowserWebViewDelegate::handleDownloadAction(const std::string& action, const std::string& page,
                                                  platform::WebView& sender) {
    if (!env_.prompts) return;
    // The message names the download page it was pressed on (the engine may hand a
    // window's messages to the view that opened it); only a download page the program
    // made, on show in its view, presses its buttons.
    auto shows = placeholders_.viewWhere([&](const Placeholder& p) { return p.pageURL.absoluteString() == page; });
    const Placeholder* record = shows ? placeholders_.find(*shows) : nullptr;
    const auto shown = shows ? shows->url() : std::nullopt;
    // The page must have a record, still be what its view shows, and the message must come from
    // that view or from the view that opened it. A view that has moved on to another address
    // therefore loses its buttons.
    if (!record || !shown || *shown != record->pageURL || (shows.get() != &sender && !isOpenerOf(sender, *shows))) {
        logLine("⚠️ Refused a download page's action from another page");
        return;
    }
    if (action == "openFile") {
        if (record->destination) env_.prompts->openFile(*record->destination);
    } else if (action == "revealFile") {
        if (record->destination) env_.prompts->revealFile(*record->destination);
    } else if (action == "openFolder") {
        // The record has no folder until a destination has been chosen, so the button falls back
        // to the current download folder.
        env_.prompts->openFolder(record->folder ? *record->folder : downloadFolder());
    }
}

// Compares identity through the window's weak link to its related view. If that view has gone the
// link gives null, which matches no opener.
bool BrowserWebViewDelegate::isOpenerOf(const platform::WebView& opener, const platform::WebView& window) {
    return window.configuration().relatedWebView.lock().get() == &opener;
}

// ---- Cookie consent -----------------------------------------------------------------------

void BrowserWebViewDelegate::handleCookieConsent(const std::string& type, const nlohmann::json& body,
                                                 platform::WebView& view) {
    // Any page can post here: nothing it sends is logged, the site named is the view's own.
    auto text = [&](const char* key) {
        // A missing key and a value that is not a string both read as empty, so a malformed
        // message cannot raise a type error here.
        auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto shown = view.url();
    const std::string site = shown ? shown->redactedForLog() : std::string("?");
    if (type == "log") {
        // The engine's own progress lines: only in the opt-in web view log, and only the shape.
        WebViewLog::log("🍪 Cookie consent script progress on " + site);
    } else if (type == "success") {
        // The method comes from the page, so it is logged only if it is one of these four; other
        // text becomes "unknown".
        static const std::array<std::string_view, 4> kMethods = {"api", "selector", "text", "dom"};
        const std::string method = text("method");
        const bool known = std::find(kMethods.begin(), kMethods.end(), method) != kMethods.end();
        logLine("🍪 Cookie consent auto-rejected via " + (known ? method : std::string("unknown")) + " on " + site);
        // Access to localStorage can throw, for example where the page's storage is blocked, hence
        // the try.
        view.evaluateJavaScript("try { window.localStorage.setItem('__ombrel_cookies_handled', 'true'); } catch (e) {}");
        // cookiesAutoRejected describes the page on show, so a background view's success must not
        // change it.
        if (isDisplayed(view)) cookiesAutoRejected.set(true);
    } else if (type == "notHandled") {
        logLine("🍪 Cookie banner not handled on " + site + ": it stayed after every reject attempt");
    } else if (type == "needsAI") {
        if (!isDisplayed(view)) return;
        if (!SettingsManager::shared().advancedCookieRejection.get()) {
            logLine("🍪 AI fallback skipped - advanced cookie rejection not enabled");
            return;
        }
        if (!env_.followUps.askAI) {
            logLine("🍪 AI fallback skipped - no AI backend available");
            return;
        }
        auto buttons = body.contains("buttons") && body["buttons"].is_array() ? body["buttons"] : nlohmann::json::array();
        const auto prompt = CookieConsentService::aiPrompt(text("dialogHTML"), buttons);
        logLine("🍪 Requesting AI analysis for cookie dialog on " + site + " (advanced mode)");
        std::weak_ptr<platform::WebView> weakView = view.weak_from_this();
        std::weak_ptr<const int> alive = lifetime_;
        // The reply may come much later. The delegate and the view are both checked again, and the
        // view is held weakly so that waiting does not keep a closed page alive.
        env_.followUps.askAI(prompt, [this, alive, weakView](std::optional<std::string> reply) {
            if (alive.expired()) return;
            const auto selector = reply ? CookieConsentService::selectorFromReply(*reply) : std::nullopt;
            if (!selector) {
                logLine("🍪 AI could not find a suitable reject button");
                return;
            }
            auto v = weakView.lock();
            if (!v) return;
            // The answer is only ever used as a selector inside the banner the page showed.
            v->evaluateJavaScript(CookieConsentService::clickScript(*selector),
                                  [this, alive, weakView](platform::JavaScriptResult r) {
                                      if (alive.expired()) return;
                                      if (!r.ok()) return logLine("🍪 AI click failed: the script did not run");
                                      // clickScript gives false when the page has no click
                                      // function; a result that is not a boolean is also taken as
                                      // no click.
                                      const bool clicked = r.value.is_boolean() && r.value.get<bool>();
                                      if (!clicked) return logLine("🍪 AI selector matched nothing in the banner");
                                      logLine("🍪 AI-assisted cookie rejection successful (advanced)");
                                      auto v2 = weakView.lock();
                                      // Checked again because the user may have switched to
                                      // another page while the script ran.
                                      if (v2 && isDisplayed(*v2)) cookiesAutoRejected.set(true);
                                  });
        });
    }
}

// Runs the cookie cleanup once, three seconds after the call. The stores are asked for at that
// moment and not now, so the list is the current one when the job runs.
void BrowserWebViewDelegate::scheduleLaunchCookieCleanup(std::function<DataStores()> stores) {
    if (!platform::Scheduler::hasMain() || !stores) return;
    std::weak_ptr<const int> alive = lifetime_;
    platform::Scheduler::main().postDelayed(3.0, [alive, stores = std::move(stores)] {
        if (alive.expired()) return;
        // Pages browse in their map's session: those are the cookies the banners set.
        for (const auto& store : stores()) CookieConsentService::cleanupPreemptiveConsentCookies(store);
    });
}

// Flips the setting, writes it to the active page's localStorage and reloads. With no active view
// just the setting changes.
void BrowserWebViewDelegate::toggleCookieRejection() {
    const bool disabled = !cookieRejectionDisabledForSite.get();
    cookieRejectionDisabledForSite.set(disabled);
    logLine(disabled ? "🍪 Cookie auto-rejection disabled for current site"
                     : "🍪 Cookie auto-rejection re-enabled for current site");
    auto view = registry().getActiveWebView();
    if (!view) return;
    // Turning rejection off also removes the "handled" mark that a successful rejection leaves, so
    // the site does not stay marked as dealt with. Turning it back on clears the one flag.
    const std::string script =
        disabled ? "window.localStorage.setItem('__ombrel_cookie_rejection_disabled', 'true'); "
                   "window.localStorage.removeItem('__ombrel_cookies_handled');"
                 : "window.localStorage.removeItem('__ombrel_cookie_rejection_disabled');";
    cookiesAutoRejected.set(false);
    std::weak_ptr<const int> alive = lifetime_;
    // The reload waits for the script's completion, so that the flag is already written when the
    // page loads again. It goes ahead even if the script failed.
    view->evaluateJavaScript(script, [this, alive](platform::JavaScriptResult r) {
        if (alive.expired()) return;
        if (!r.ok()) logLine("🍪 Error setting cookie rejection flag: " + *r.error);
        if (auto active = registry().getActiveWebView()) active->reload();
    });
}

}  // namespace ombrel
