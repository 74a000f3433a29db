/*
 * Wraps one WebKitGTK web view as the program's WebView. The engine's signals arrive in the static
 * handlers of Signals, which turn them into property changes and calls to the navigation, UI and
 * download delegates. Navigations that may belong to a frame are let through and held, and the
 * delegate is asked at their response, with the start and redirect events kept back until then.
 * Results of scripts, snapshots and archives are dropped once the view is gone. User content
 * shared between views is copied into this view's own content manager and rebuilt whenever it
 * changes.
 */
#include "PlatformGtk/DownloadableWebView.h"
#include "PlatformGtk/JscScriptMessage.h"
#include "PlatformGtk/ScriptHandlerCloser.h"

#include "PlatformGtk/GtkWebViewDownload.h"
#include "PlatformGtk/GtkWebViewImage.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PageTitle.h"
#include "Platform/WebSessionState.h"

#include <jsc/jsc.h>
#include <utility>
#include <webkit/webkit.h>

namespace ombrel::platform::gtk {

namespace rules = DownloadableWebViewRules;

namespace {

// The addresses the engine reports go to the rest of the program without their user
// name and password (`addressWithoutUserInfo`): the engine keeps them for its loads, and
// nothing the program files, caches or logs holds them.
std::optional<Url> reportedAddress(const char* uri) {
    // A missing address is parsed as an empty one, so a null pointer and a malformed address take
    // the same path.
    auto url = Url::parse(uri ? uri : "");
    return url ? std::optional<Url>(url->withoutUserInfo()) : std::nullopt;
}

// Compares the address with its stripped form: any difference counts as user info. saveWebArchive
// relies on this to refuse a page.
bool holdsUserInfo(const char* uri) { return uri && addressWithoutUserInfo(uri) != uri; }

/// An address from the engine as a log line may carry it.
std::string redactedUri(const std::string& uri) {
    // An address that does not parse cannot be redacted either, so a fixed text stands in for it
    // and the raw one stays out of the log.
    const auto url = Url::parse(uri);
    return url ? url->redactedForLog() : std::string("(unparsable address)");
}

// The key under which the constructor stores the C++ view on its widget. fromWidget reads it, and
// the destructor clears it.
constexpr const char* kViewKey = "ombrel-webview";

/// Data of one asynchronous engine call: runs `done` only while the view lives.
template <typename Fn>
struct Pending {
    // Watches the view's lifetime_ without prolonging it. The engine may finish a call after the
    // view is destroyed, and `done` usually refers to things that went with it.
    std::weak_ptr<const int> alive;
    Fn done;
};

// Building a std::string from a null pointer is undefined, and many engine getters may return
// null, so null becomes the empty string here.
std::string text(const char* s) { return s ? s : ""; }

/// A failed load of `uri` as the navigation delegate hears of it.
WebViewError loadFailure(const GError* error, const char* uri, bool cancelled) {
    // `error` must not be null. Whether the load counts as cancelled is the caller's word and not
    // read from the code: a load refused by the delegate is reported as cancelled whatever error
    // the engine gives it.
    WebViewError failure;
    failure.domain = g_quark_to_string(error->domain);
    failure.code = error->code;
    failure.message = text(error->message);
    failure.failingUrl = reportedAddress(uri);
    failure.isCancellation = cancelled;
    return failure;
}

// A page sets its title as long as it likes: the program reads only its first characters.
std::string pageTitleText(const char* s) { return s ? PageTitle::bounded(s) : std::string(); }

NavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::linkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::formSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::backForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::formResubmitted;
        default: return NavigationType::other;
    }
}

// Keeps only the five modifiers the program knows. The state may also hold pointer button bits,
// and those are dropped.
unsigned modifierBits(guint state) {
    unsigned bits = 0;
    if (state & GDK_SHIFT_MASK) bits |= modifierShift;
    if (state & GDK_CONTROL_MASK) bits |= modifierControl;
    if (state & GDK_ALT_MASK) bits |= modifierAlt;
    if (state & GDK_SUPER_MASK) bits |= modifierSuper;
    if (state & GDK_LOCK_MASK) bits |= modifierCapsLock;
    return bits;
}

std::optional<NavigationAction> navigationAction(WebKitNavigationAction* action, bool isMainFrame) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    auto url = reportedAddress(webkit_uri_request_get_uri(request));
    // Without a usable address there is nothing to ask a delegate about. decidePolicy then leaves
    // the decision to the engine, and create opens no window.
    if (!url) return std::nullopt;
    NavigationAction out;
    out.url = *url;
    out.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    out.isMainFrame = isMainFrame;
    out.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    out.isRedirect = webkit_navigation_action_is_redirect(action);
    out.modifiers = modifierBits(webkit_navigation_action_get_modifiers(action));
    out.mouseButton = webkit_navigation_action_get_mouse_button(action);
    if (const char* frame = webkit_navigation_action_get_frame_name(action)) out.targetFrameName = frame;
    return out;
}

std::optional<BackForwardItem> itemOf(WebKitBackForwardListItem* item) {
    if (!item) return std::nullopt;
    auto url = reportedAddress(webkit_back_forward_list_item_get_uri(item));
    if (!url) return std::nullopt;
    // The list owns its items: the same entry is the same object while it is listed.
    return BackForwardItem{*url, pageTitleText(webkit_back_forward_list_item_get_title(item)),
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item))};
}

// Takes over the list the engine hands out: its nodes are freed here, while the entries they point
// to stay with the engine. An entry whose address does not parse is left out, so the result can be
// shorter than the engine's list.
std::vector<BackForwardItem> items(GList* list) {
    std::vector<BackForwardItem> out;
    for (GList* l = list; l; l = l->next)
        if (auto item = itemOf(WEBKIT_BACK_FORWARD_LIST_ITEM(l->data))) out.push_back(std::move(*item));
    g_list_free(list);
    return out;
}

}  // namespace

// ---- Engine signals --------------------------------------------------------------------

struct DownloadableWebView::Signals {
    // GLib hands the view back as an untyped pointer. The cast holds because the constructor
    // connects these handlers with `this` as their data, and the destructor disconnects them by
    // that same pointer.
    static DownloadableWebView* self(gpointer data) { return static_cast<DownloadableWebView*>(data); }

    // Connected to the plain "notify" signal, so it hears of every property of the widget and
    // picks out those the program follows. Only the kind of property is emitted; listeners read
    // the new value through the getters.
    static void notify(GObject*, GParamSpec* property, gpointer data) {
        const std::string name = property->name;
        auto* me = self(data);
        if (name == "uri") me->emit(WebViewProperty::url);
        else if (name == "title") me->emit(WebViewProperty::title);
        else if (name == "estimated-load-progress") me->emit(WebViewProperty::estimatedProgress);
        else if (name == "is-loading") me->emit(WebViewProperty::isLoading);
        else if (name == "is-playing-audio") me->emit(WebViewProperty::isPlayingAudio);
        else if (name == "favicon") me->emit(WebViewProperty::favicon);
    }

    // The signal's arguments, which name the added and removed entries, are not looked at. Any
    // change to the list can alter both directions, so both are announced.
    static void backForwardChanged(WebKitBackForwardList*, gpointer, gpointer, gpointer data) {
        self(data)->emit(WebViewProperty::canGoBack);
        self(data)->emit(WebViewProperty::canGoForward);
    }

    // Works in two passes. The first switch keeps the view's own records, also when there is no
    // delegate, and returns early while a start is held back. The second tells the delegate. For a
    // held start followed by two redirects, heldRedirects_ reaches 2 and the delegate hears
    // nothing; once the load is released it gets one start, two redirects and then the commit.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* me = self(data);
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                // Stays true until the load commits or fails. decidePolicy uses it to tell a
                // redirect of the page from one of a frame.
                me->pageLoadUnderWay_ = true;
                me->heldNavigations_.pageLoadStarted();
                // A navigation still held may be this load's: the delegate hears of the
                // start once the load is known to be the page's and allowed.
                if (!me->heldNavigations_.empty()) {
                    me->loadStartHeld_ = true;
                    me->heldRedirects_ = 0;
                    return;
                }
                break;
            case WEBKIT_LOAD_REDIRECTED:
                if (me->loadStartHeld_) {
                    ++me->heldRedirects_;
                    return;
                }
                break;
            case WEBKIT_LOAD_COMMITTED:
                me->pageLoadUnderWay_ = false;
                // Comes before the delegate call below, so that a start still held is reported
                // ahead of the commit it belongs to.
                me->releaseHeldLoadEvents();
                me->heldNavigations_.pageCommitted();
                break;
            // Does nothing unless a start is still held, in which case the delegate hears of it
            // before the finish.
            case WEBKIT_LOAD_FINISHED: me->releaseHeldLoadEvents(); break;
        }
        auto delegate = me->navigation_.lock();
        if (!delegate) return;
        switch (event) {
            case WEBKIT_LOAD_STARTED: delegate->didStartProvisionalNavigation(*me); break;
            case WEBKIT_LOAD_REDIRECTED: delegate->didReceiveServerRedirect(*me); break;
            case WEBKIT_LOAD_COMMITTED: delegate->didCommitNavigation(*me); break;
            case WEBKIT_LOAD_FINISHED: delegate->didFinishNavigation(*me); break;
        }
    }

    // Sorts failures into two kinds: the end of a load that decidePolicy refused, and a real
    // failure or cancellation. The return value tells the engine whether the failure has been
    // dealt with.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
        auto* me = self(data);
        me->pageLoadUnderWay_ = false;
        // Both addresses are the engine's own text, with nothing stripped, so they can be compared
        // directly. The record serves one failure and is cleared, so a later failure of the same
        // address is treated as a real one.
        if (me->refusedLoad_ && me->refusedLoad_->address == text(uri)) {
            const bool reported = me->refusedLoad_->startWasReported;
            me->refusedLoad_.reset();
            // A load the delegate never heard of ends unheard; one it saw start ends
            // as a cancelled load, as a refusal at the request would have ended it.
            if (!reported) return FALSE;
            if (auto delegate = me->navigation_.lock()) {
                delegate->didFailNavigation(*me, loadFailure(error, uri, true));
            }
            return FALSE;
        }
        // A failure may come before the load was released. The delegate then first hears of the
        // start, so it never sees an end without a beginning.
        me->releaseHeldLoadEvents();
        if (auto delegate = me->navigation_.lock()) {
            const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
            delegate->didFailNavigation(*me, loadFailure(error, uri, cancelled));
            // TRUE: the failure is handled; the engine loads no error page of its own.
            if (!delegate->showsEngineErrorPage(*me)) return TRUE;
        }
        return FALSE;
    }

    // Answers the engine's three kinds of question: a navigation, a new window and a response.
    // FALSE leaves the decision to the engine. TRUE means it is made here, perhaps later, which is
    // why the decision object is referenced until an answer arrives. A navigation that is held
    // goes ahead at once, and the delegate's verdict on it is asked for in the response branch.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* me = self(data);
        auto delegate = me->navigation_.lock();
        if (!delegate) return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            auto url = reportedAddress(webkit_uri_response_get_uri(response));
            if (!url) return FALSE;
            NavigationResponse info;
            info.url = *url;
            info.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
            info.mimeType = text(webkit_uri_response_get_mime_type(response));
            // The response is the point at which the engine says whether the load is the page's or
            // a frame's. This is what settles a held navigation.
            info.isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
            info.canShowMimeType = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            if (const char* name = webkit_uri_response_get_suggested_filename(response)) info.suggestedFilename = name;
            info.isHttp = info.url.isHttpOrHttps();
            // Only a response that came with HTTP headers can have a Content-Disposition;
            // otherwise the field keeps its default.
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
                if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
                    info.contentDisposition = disposition;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(responseDecision);
            // The request's address in the engine's own spelling, because hold() filed the
            // navigation under that text. The address in `info` has lost its user name and
            // password and might not match.
            const std::string address = text(request ? webkit_uri_request_get_uri(request) : nullptr);
            // One reference for the whole branch. Each way out gives it back exactly once, either
            // through decideResponse or in the answer below.
            g_object_ref(decision);
            if (!info.isMainFrame) {
                me->heldNavigations_.forgetFrameLoad(address);  // a frame's load: no page navigation
                me->decideResponse(decision, info);
                return TRUE;
            }
            // Takes the held navigation for this address out of the store. If there is none, the
            // delegate has no open question about the navigation, and only the response remains to
            // be decided.
            auto held = me->heldNavigations_.takeForPage(address);
            if (!held) {
                me->releaseHeldLoadEvents();
                me->decideResponse(decision, info);
                return TRUE;
            }
            // The page's own navigation: decided now, as the engine would have had it asked.
            std::weak_ptr<const int> alive = me->lifetime_;
            delegate->decidePolicyForNavigationAction(
                *me, *held, [me, alive, decision, info, address](NavigationPolicy policy) {
                    // The view may be gone when the delegate answers, so `me` must not be touched
                    // here. The engine's decision still has to be made and released.
                    if (alive.expired()) {
                        webkit_policy_decision_ignore(decision);
                        g_object_unref(decision);
                        return;
                    }
                    if (policy == NavigationPolicy::cancel) {
                        // startWasReported is read from loadStartHeld_ before the next line clears
                        // it. If the start is still held, the value is false and loadFailed lets
                        // the load end unheard; if the delegate already saw it start, loadFailed
                        // reports a cancellation.
                        me->refusedLoad_ = RefusedLoad{address, !me->loadStartHeld_};
                        me->loadStartHeld_ = false;
                        me->heldRedirects_ = 0;
                        webkit_policy_decision_ignore(decision);
                        g_object_unref(decision);
                        return;
                    }
                    // The delegate has let the navigation pass, so it now hears of the start and
                    // redirects that were kept back, before it is asked about the response.
                    me->releaseHeldLoadEvents();
                    me->decideResponse(decision, info);
                });
            return TRUE;
        }
        // The response kind has returned above. The two kinds left, navigation and new window,
        // share this decision class.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* engineAction = webkit_navigation_policy_decision_get_navigation_action(navigation);
        // Taken as the main frame's for now; the response shows later whether that was so.
        auto action = navigationAction(engineAction, true);
        if (!action) return FALSE;
        action->opensNewWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        // The address stays as the engine wrote it, since it is compared with ownLoad_ and used as
        // the key for held navigations.
        const std::string address = text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(engineAction)));
        // Recognises a load the program itself asked for through load, loadHtml or loadData. Such
        // a load is never held: the delegate is asked straight away. A redirect does not count,
        // even when it leads to the same address.
        const bool own = !action->isRedirect && me->ownLoad_ == address;
        // Valid for one navigation only. If the page later goes to the same address by itself,
        // that is judged as the page's doing.
        if (own) me->ownLoad_.reset();
        // A server redirect while the page has no load under way is a frame's.
        if (action->isRedirect && !action->opensNewWindow && !me->pageLoadUnderWay_) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // The engine goes on with a held navigation right away. If its response turns out to be
        // the page's, the delegate is asked then; if it is a frame's, the entry is forgotten and
        // only the response is decided.
        if (!own && HeldNavigations::shouldHold(*action)) {
            me->heldNavigations_.hold(address, *action);
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        g_object_ref(decision);
        // The answer captures the decision and nothing of the view, so it needs no check that the
        // view is alive. It must come exactly once, because it gives back the reference taken
        // above.
        delegate->decidePolicyForNavigationAction(*me, *action, [decision](NavigationPolicy policy) {
            if (policy == NavigationPolicy::allow) webkit_policy_decision_use(decision);
            else if (policy == NavigationPolicy::download) webkit_policy_decision_download(decision);
            else webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        });
        return TRUE;
    }

    // Asks the UI delegate for a view to show a new window in. Null refuses the window, which
    // happens without a delegate, without a usable address, or when the delegate gives none.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* navigationAction_, gpointer data) {
        auto* me = self(data);
        auto delegate = me->ui_.lock();
        if (!delegate) return nullptr;
        auto action = navigationAction(navigationAction_, false);
        if (!action) return nullptr;
        action->opensNewWindow = true;
        // A link opened from the context menu is the user's choice even if the engine does not
        // mark it as a gesture. The comparison uses the target contextMenu recorded, which is kept
        // for a moment after the menu closes.
        if (rules::isChosenInMenu(action->url, me->contextMenuTarget_)) action->isUserGesture = true;
        WebViewConfiguration configuration = me->configuration_;
        // Set on a copy, so this view's own configuration is unchanged. The constructor of the new
        // view finds its opener through it and joins the opener's process and session.
        configuration.relatedWebView = me->weak_from_this();
        auto created = delegate->createWebView(*me, configuration, *action);
        // The engine can only use a widget of its own kind. A WebView of another class is treated
        // like a refusal.
        auto* view = dynamic_cast<DownloadableWebView*>(created.get());
        if (!view) return nullptr;
        // The engine takes a reference of its own; `created` stays with whoever keeps it.
        return GTK_WIDGET(g_object_ref(view->view_));
    }

    // Passes alert, confirm, prompt and leave-page dialogs to the UI delegate. There are three
    // outcomes: the delegate declines and the engine shows its own dialog, it answers before
    // returning, or it answers later. The shared State tells the last two apart and drops a second
    // answer.
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* me = self(data);
        auto delegate = me->ui_.lock();
        if (!delegate) return FALSE;
        JavaScriptDialog request;
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT: request.kind = JavaScriptDialog::Kind::alert; break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM: request.kind = JavaScriptDialog::Kind::confirm; break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                request.kind = JavaScriptDialog::Kind::prompt;
                request.defaultText = text(webkit_script_dialog_prompt_get_default_text(dialog));
                break;
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: request.kind = JavaScriptDialog::Kind::beforeUnload; break;
        }
        request.message = text(webkit_script_dialog_get_message(dialog));
        request.frameURL = me->url();
        // Keeps the dialog alive beyond the signal for a late answer. The reference is given back
        // either at the end of this handler or in that answer.
        webkit_script_dialog_ref(dialog);
        // An answer given inside this signal only fills the dialog in; a later one
        // also closes it, which hands the answer to the page.
        struct State {
            bool answered = false;
            bool inSignal = true;
        };
        auto state = std::make_shared<State>();
        const bool handled = delegate->runJavaScriptDialog(
            *me, request, [dialog, state, kind = request.kind](JavaScriptDialogAnswer answer) {
                if (state->answered) return;
                state->answered = true;
                // An alert has no result to fill in. A prompt gets its text only when it was
                // confirmed and a text was given, so a cancelled one sets nothing.
                if (kind == JavaScriptDialog::Kind::confirm || kind == JavaScriptDialog::Kind::beforeUnload)
                    webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
                else if (kind == JavaScriptDialog::Kind::prompt && answer.confirmed && answer.text)
                    webkit_script_dialog_prompt_set_text(dialog, answer.text->c_str());
                // During the signal the answer stops here, and the handler below gives back the
                // reference. After the signal the answer must close the dialog and release it
                // itself.
                if (state->inSignal) return;
                webkit_script_dialog_close(dialog);
                webkit_script_dialog_unref(dialog);
            });
        state->inSignal = false;
        // Released here when no later answer is to come. A dialog that is handled but unanswered
        // keeps its reference until the delegate answers.
        if (!handled || state->answered) webkit_script_dialog_unref(dialog);
        return handled ? TRUE : FALSE;
    }

    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
        auto* me = self(data);
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // the engine's own answer: refused
        auto delegate = me->ui_.lock();
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (!delegate) {
            // With nobody to ask, camera and microphone are refused outright.
            webkit_permission_request_deny(request);
            return TRUE;
        }
        MediaCaptureRequest ask;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        // A request for both devices gives cameraAndMicrophone, for audio alone microphone, and
        // anything else camera.
        ask.kind = audio && video ? MediaCaptureRequest::Kind::cameraAndMicrophone
                   : audio        ? MediaCaptureRequest::Kind::microphone
                                  : MediaCaptureRequest::Kind::camera;
        ask.origin = me->url();
        g_object_ref(request);
        // The flag is shared by all copies of the answer function, so a second call through any
        // copy does nothing and the request is released only once.
        auto answered = std::make_shared<bool>(false);
        delegate->decideMediaCapturePermission(*me, ask, [request, answered](bool granted) {
            if (*answered) return;
            *answered = true;
            if (granted) webkit_permission_request_allow(request);
            else webkit_permission_request_deny(request);
            g_object_unref(request);
        });
        return TRUE;
    }

    // Lets the UI delegate show the file chooser. The request is kept until the delegate answers,
    // or released here when it declines and the engine's chooser takes over.
    static gboolean fileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
        auto* me = self(data);
        auto delegate = me->ui_.lock();
        if (!delegate) return FALSE;
        OpenPanelRequest ask;
        ask.allowsMultipleSelection = webkit_file_chooser_request_get_select_multiple(request);
        // The engine gives a null-terminated array, or null when the input accepts any type; in
        // that case mimeTypes stays empty.
        if (const char* const* types = webkit_file_chooser_request_get_mime_types(request))
            for (auto* t = types; *t; ++t) ask.mimeTypes.emplace_back(*t);
        g_object_ref(request);
        auto answered = std::make_shared<bool>(false);
        const bool handled = delegate->runOpenPanel(
            *me, ask, [request, answered](std::optional<std::vector<std::filesystem::path>> files) {
                if (*answered) return;
                *answered = true;
                // No answer and an empty list both cancel the request.
                if (files && !files->empty()) {
                    std::vector<const char*> paths;
                    // The pointers borrow from `files`, which lives through the call below. The
                    // engine expects the array to end in a null pointer.
                    for (const auto& f : *files) paths.push_back(f.c_str());
                    paths.push_back(nullptr);
                    webkit_file_chooser_request_select_files(request, paths.data());
                } else {
                    webkit_file_chooser_request_cancel(request);
                }
                g_object_unref(request);
            });
        if (!handled) g_object_unref(request);
        return handled ? TRUE : FALSE;
    }

    /// Downloads the engine starts for this view (a navigation or response the
    /// delegate turned into a download) go to the view's download delegate.
    static void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
        auto* me = self(data);
        // The signal belongs to the network session, which several views can share, so downloads
        // of other views arrive here too. A download that startDownload is just starting is
        // skipped, because startDownload follows it itself.
        if (webkit_download_get_web_view(download) != me->view_ || me->startingOwnDownload_) return;
        // A download that is already being followed must not get a second follower.
        if (GtkWebViewDownload::isFollowed(download)) return;
        WebKitURIRequest* request = webkit_download_get_request(download);
        auto url = reportedAddress(request ? webkit_uri_request_get_uri(request) : nullptr);
        logLine("📥 Download delegate assigned for navigation: " + (url ? url->redactedForLog() : std::string("unknown")));
        GtkWebViewDownload::start(download, url.value_or(Url()), me->download_, me->weak_from_this());
    }

    /// A site asking for the user name and password its address carried gets them, once
    /// (a refusal goes to the engine's own dialog).
    static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
        auto* me = self(data);
        // The credentials are offered only to the host whose address carried them, so a redirect
        // or an embedded resource from another host does not receive them. A retry means they were
        // refused, and FALSE then brings up the engine's dialog.
        const auto& held = me->loadCredentials_;
        if (!held || webkit_authentication_request_is_retry(request) ||
            held->host != text(webkit_authentication_request_get_host(request)))
            return FALSE;
        // Session persistence lets the engine reuse them for further requests without storing them
        // for good.
        WebKitCredential* credential =
            webkit_credential_new(held->user.c_str(), held->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
        webkit_authentication_request_authenticate(request, credential);
        webkit_credential_free(credential);
        return TRUE;
    }

    // Only passes the news on. What becomes of the view is up to the delegate.
    static void close(WebKitWebView*, gpointer data) {
        auto* me = self(data);
        if (auto delegate = me->ui_.lock()) delegate->webViewDidClose(*me);
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* me = self(data);
        logLine("⚠️ Web content process ended for " + (me->url() ? me->url()->redactedForLog() : std::string("(none)")));
        me->terminated_.emit();
        if (auto delegate = me->navigation_.lock()) delegate->webContentProcessDidTerminate(*me);
        // Done after the delegate has been told. The page that was fullscreen is gone, so the
        // state must not stay behind, and listeners get the change like any other.
        if (me->fullscreen_ != FullscreenState::notInFullscreen) me->setFullscreenState(FullscreenState::notInFullscreen);
    }

    // The engine has one signal for entering, while the program knows two states. Both are
    // announced in turn, so a listener waiting for either step is served.
    static gboolean enterFullscreen(WebKitWebView*, gpointer data) {
        self(data)->setFullscreenState(FullscreenState::entering);
        self(data)->setFullscreenState(FullscreenState::inFullscreen);
        return FALSE;  // the engine makes its window fullscreen itself
    }

    static gboolean leaveFullscreen(WebKitWebView*, gpointer data) {
        self(data)->setFullscreenState(FullscreenState::exiting);
        self(data)->setFullscreenState(FullscreenState::notInFullscreen);
        return FALSE;
    }

    // The action names are the ones contextMenu gives to its replacements. The name is what tells
    // which address of the stored target to download.
    static void downloadItemActivated(GSimpleAction* action, GVariant*, gpointer data) {
        const std::string name = g_action_get_name(G_ACTION(action));
        auto item = name == "ombrel-download-link"   ? rules::ContextMenuItem::downloadLinkedFile
                    : name == "ombrel-download-media" ? rules::ContextMenuItem::downloadMedia
                                                      : rules::ContextMenuItem::downloadImage;
        self(data)->runContextMenuDownload(item);
    }

    // Records what was clicked and replaces the engine's download items with the program's own, so
    // that those downloads pass through startDownload and its check of the address.
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) {
        auto* me = self(data);
        // What lies under the pointer comes from the engine's own hit test, never from
        // a script in the page: a page cannot choose what its menu downloads.
        rules::HitTarget target;
        // Several of these can hold at once: an image inside a link fills both imageUri and
        // linkUri. The chosen menu item decides later which one is used.
        if (webkit_hit_test_result_context_is_image(hit)) target.imageUri = text(webkit_hit_test_result_get_image_uri(hit));
        if (webkit_hit_test_result_context_is_link(hit)) target.linkUri = text(webkit_hit_test_result_get_link_uri(hit));
        if (webkit_hit_test_result_context_is_media(hit)) target.mediaUri = text(webkit_hit_test_result_get_media_uri(hit));
        me->contextMenuTarget_ = target;
        if (target.imageUri) logLine("📥 Context menu detected image: " + redactedUri(*target.imageUri));
        else if (target.linkUri) logLine("📥 Context menu detected link: " + redactedUri(*target.linkUri));

        GList* list = webkit_context_menu_get_items(menu);
        // The items are collected first and swapped afterwards, because removing and inserting
        // would disturb the list being walked. Each swap takes one item out and puts one in at the
        // same position, so the other positions stay right: with items at 2 and 5, replacing the
        // one at 2 leaves the other at 5.
        std::vector<std::pair<unsigned, WebKitContextMenuItem*>> replace;
        unsigned position = 0;
        for (GList* l = list; l; l = l->next, ++position) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            switch (webkit_context_menu_item_get_stock_action(item)) {
                case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
                case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
                case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
                case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: replace.emplace_back(position, item); break;
                default: break;
            }
        }
        for (const auto& [index, item] : replace) {
            // Read before the item is removed from the menu, as the removal may free it.
            const auto stock = webkit_context_menu_item_get_stock_action(item);
            const char* actionName = stock == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK ? "ombrel-download-link"
                                     : stock == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK
                                         ? "ombrel-download-image"
                                         : "ombrel-download-media";
            // Video and audio have labels of their own but share one action, since both download
            // the media address.
            const char* label = stock == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK    ? "Download Linked File"
                                : stock == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK ? "Download Image"
                                : stock == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK ? "Download Video"
                                                                                              : "Download Audio";
            GSimpleAction* action = g_simple_action_new(actionName, nullptr);
            g_signal_connect(action, "activate", G_CALLBACK(downloadItemActivated), me);
            WebKitContextMenuItem* ours = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label, nullptr);
            // The menu item holds its own reference to the action, so ours can go.
            g_object_unref(action);
            webkit_context_menu_remove(menu, item);
            webkit_context_menu_insert(menu, ours, static_cast<int>(index));
        }
        // FALSE lets the engine show the menu with the changes made above.
        return FALSE;
    }

    static void contextMenuDismissed(WebKitWebView*, gpointer data) {
        auto* me = self(data);
        // At most one timer is pending. A second dismissal starts the 500 milliseconds again.
        if (me->clearTargetSource_) g_source_remove(me->clearTargetSource_);
        // Leaves the chosen item's action time to read the target.
        me->clearTargetSource_ = g_timeout_add(500, +[](gpointer d) -> gboolean {
            auto* view = self(d);
            // The source ends with this call. Its id is cleared so that neither the destructor nor
            // the next dismissal removes a source that no longer exists.
            view->clearTargetSource_ = 0;
            view->contextMenuTarget_.reset();
            return G_SOURCE_REMOVE;
        }, me);
    }

    // Sees a key before the page does, because its controller runs in the capture phase. TRUE
    // swallows the key, and FALSE lets the page have it.
    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
        auto* me = self(data);
        // Drops button and other state bits, so that the tests below can ask for an exact
        // combination. Ctrl+C passes as Ctrl alone, while Ctrl+Alt+C matches neither test.
        const auto mods = state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_LOCK_MASK);
        // With Shift held the key arrives as a capital, so Ctrl+Shift+Z is looked up as z. A key
        // outside ASCII becomes 0 and matches by its modifiers and Escape alone.
        const guint lower = gdk_keyval_to_lower(keyval);
        const char key = lower < 128 ? static_cast<char>(lower) : 0;
        const auto action = rules::keyAction(keyval == GDK_KEY_Escape, key, mods == GDK_CONTROL_MASK,
                                             mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                                             rules::isInSimulatedFullscreen()());
        const char* command = nullptr;
        switch (action) {
            case rules::KeyAction::passToPage: return FALSE;
            case rules::KeyAction::exitVideoFullscreen:
                logLine("🎬 ESC caught in DownloadableWebView.performKeyEquivalent");
                NotificationCenter::defaultCenter().post(rules::kExitVideoFullscreenNotification);
                return TRUE;
            case rules::KeyAction::selectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
            case rules::KeyAction::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
            case rules::KeyAction::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
            case rules::KeyAction::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
            case rules::KeyAction::undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
            case rules::KeyAction::redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
        }
        // `command` is set by now: the cases that set none have returned above.
        webkit_web_view_execute_editing_command(me->view_, command);
        return TRUE;
    }

    static void secondaryPressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
        const auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
        // An ordinary secondary click is left alone. Only with Alt held is the script run in the
        // page.
        if (state & GDK_ALT_MASK) self(data)->evaluateJavaScript(rules::kForceNativeMenuScript);
    }

    static void findCounted(WebKitFindController*, guint count, gpointer data) {
        auto* me = self(data);
        // The callback is moved out and the member cleared before the call, so the callback may
        // start another find and store a new completion without losing it. The explicit null is
        // needed because a moved-from std::function has no guaranteed state.
        if (auto completion = std::move(me->findCompletion_)) {
            me->findCompletion_ = nullptr;
            completion(count);
        }
    }

    // Counts as 0 matches. Counting and searching both report for one find; whichever comes first
    // uses up the completion and the other finds none.
    static void findFailed(WebKitFindController*, gpointer data) { findCounted(nullptr, 0, data); }
};

// ---- Construction ------------------------------------------------------------------------

DownloadableWebView::DownloadableWebView(const WebViewConfiguration& configuration) : configuration_(configuration) {
    // Each view has a content manager of its own, even when several share one UserContent, so its
    // handlers can be closed for this view alone.
    content_ = webkit_user_content_manager_new();
    closedHandlers_ = std::make_unique<ScriptHandlerCloser>(content_);
    WebKitSettings* settings = webkit_settings_new();
    const auto prefs = configuration_.preferences ? *configuration_.preferences : WebViewPreferences{};
    webkit_settings_set_enable_javascript(settings, prefs.javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, prefs.javaScriptCanOpenWindowsAutomatically);

    // An opener that is gone, or that is of another WebView class, gives null, and the view is
    // then built like any independent one.
    auto related = std::dynamic_pointer_cast<DownloadableWebView>(configuration_.relatedWebView.lock());
    if (related) {
        // A window a page opened shares its opener's process and session.
        configuration_.dataStore = related->configuration_.dataStore;
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, "user-content-manager",
                                             content_, "settings", settings, nullptr));
    } else {
        // Never the engine's default session: a view of no map still keeps its data in
        // an owner-only folder of ours.
        auto store = std::dynamic_pointer_cast<GtkWebsiteDataStore>(configuration_.dataStore);
        if (!store) {
            store = GtkWebsiteDataStore::fallback();
            // Written back to the configuration, so a window this page opens finds the same store
            // through its opener.
            configuration_.dataStore = store;
        }
        WebKitNetworkSession* session = store->session();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                             content_, "settings", settings, "web-context",
                                             GtkWebViewPlatform::webContext(), nullptr));
    }
    g_object_unref(settings);
    // A new widget has a floating reference. Taking it over makes the view ours, so it survives
    // being moved between parents until the destructor lets it go.
    g_object_ref_sink(view_);
    g_object_set_data(G_OBJECT(view_), kViewKey, this);

    // What the engine tells of the view, each to its handler (all take this view as their data).
    const struct {
        const char* name;
        GCallback handler;
    } viewSignals[] = {
        {"notify", G_CALLBACK(Signals::notify)},
        {"load-changed", G_CALLBACK(Signals::loadChanged)},
        {"load-failed", G_CALLBACK(Signals::loadFailed)},
        {"decide-policy", G_CALLBACK(Signals::decidePolicy)},
        {"create", G_CALLBACK(Signals::create)},
        {"close", G_CALLBACK(Signals::close)},
        {"authenticate", G_CALLBACK(Signals::authenticate)},
        {"script-dialog", G_CALLBACK(Signals::scriptDialog)},
        {"permission-request", G_CALLBACK(Signals::permissionRequest)},
        {"run-file-chooser", G_CALLBACK(Signals::fileChooser)},
        {"web-process-terminated", G_CALLBACK(Signals::processTerminated)},
        {"enter-fullscreen", G_CALLBACK(Signals::enterFullscreen)},
        {"leave-fullscreen", G_CALLBACK(Signals::leaveFullscreen)},
        {"context-menu", G_CALLBACK(Signals::contextMenu)},
        {"context-menu-dismissed", G_CALLBACK(Signals::contextMenuDismissed)},
    };
    for (const auto& [name, handler] : viewSignals) g_signal_connect(view_, name, handler, this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(Signals::backForwardChanged),
                     this);
    // Held so that the destructor can disconnect from the very session the handler was connected
    // to.
    session_ = WEBKIT_NETWORK_SESSION(g_object_ref(webkit_web_view_get_network_session(view_)));
    g_signal_connect(session_, "download-started", G_CALLBACK(Signals::downloadStarted), this);
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    g_signal_connect(finder, "counted-matches", G_CALLBACK(Signals::findCounted), this);
    g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(Signals::findFailed), this);

    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the controller gets keys before the web view, which would otherwise
    // handle the shortcuts itself.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(Signals::keyPressed), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), keys);

    // Text typed into the page since its last committed load: a form may hold it, so
    // the view is not released to save memory. Shortcuts with Ctrl, Alt or Super and
    // keys that type nothing (arrows, space) do not count.
    GtkEventController* typing = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(typing, GTK_PHASE_CAPTURE);
    g_signal_connect(typing, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                    gpointer data) -> gboolean {
                         const gunichar typed = gdk_keyval_to_unicode(keyval);
                         // The letter a is 0x61 and counts; space is 0x20, Delete is 0x7f and
                         // arrows give 0, so these do not. Backspace gives no character above 0x20
                         // either, but it edits text and is therefore named.
                         const bool types = (typed > 0x20 && typed != 0x7f) || keyval == GDK_KEY_BackSpace;
                         if (types && !(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)))
                             static_cast<DownloadableWebView*>(data)->typedInput_ = true;
                         // This controller only watches: the key always goes on to the page.
                         return FALSE;
                     }),
                     this);
    gtk_widget_add_controller(GTK_WIDGET(view_), typing);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* me = static_cast<DownloadableWebView*>(data);
                         // A committed load replaces the page, and with it any form the typed text
                         // was in. Handlers closed because the old page flooded them are opened
                         // for the new one.
                         me->typedInput_ = false;
                         me->closedHandlers_->reopen();
                     }),
                     this);

    GtkGesture* secondary = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
    // Capture again, so the press is seen before the web view deals with it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(secondary), GTK_PHASE_CAPTURE);
    g_signal_connect(secondary, "pressed", G_CALLBACK(Signals::secondaryPressed), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(secondary));

    // The first copy is made by hand, since the connection below reports only later changes.
    syncUserContent();
    if (configuration_.userContent)
        contentChanged_ = configuration_.userContent->changed().connect([this] { syncUserContent(); });
}

// Silences every source of callbacks first, then undoes the registrations, and gives up the engine
// objects last. The disconnects need view_, session_ and content_ still alive, so their references
// must not be dropped any earlier.
DownloadableWebView::~DownloadableWebView() {
    contentChanged_.disconnect();
    if (clearTargetSource_) g_source_remove(clearTargetSource_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
    g_signal_handlers_disconnect_by_data(session_, this);
    g_object_unref(session_);
    // Disconnecting also runs each connection's destroy function, which frees its Route.
    for (gulong id : messageConnections_) g_signal_handler_disconnect(content_, id);
    for (const auto& [name, world] : registeredHandlers_)
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str(),
                                                                      world ? world->c_str() : nullptr);
    // Someone else may still hold a reference to the widget, such as the engine. From here on
    // fromWidget gives null for it instead of a dead pointer.
    g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
    // Done while our own reference still keeps the widget alive, because unparenting drops the
    // parent's.
    if (gtk_widget_get_parent(GTK_WIDGET(view_))) gtk_widget_unparent(GTK_WIDGET(view_));
    g_object_unref(view_);
    g_object_unref(content_);
}

// Gives null for no widget, for a widget that is not a web view, and for a web view whose C++ side
// is gone or never existed.
DownloadableWebView* DownloadableWebView::fromWidget(GtkWidget* widget) {
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget)) return nullptr;
    return static_cast<DownloadableWebView*>(g_object_get_data(G_OBJECT(widget), kViewKey));
}

GtkWidget* DownloadableWebView::widget() const { return GTK_WIDGET(view_); }

// Rebuilds everything from the shared content instead of working out what changed. All scripts,
// filters and handlers are taken away and added anew, so the result does not depend on what was
// there before. Runs once in the constructor and again on each change.
void DownloadableWebView::syncUserContent() {
    webkit_user_content_manager_remove_all_scripts(content_);
    webkit_user_content_manager_remove_all_filters(content_);
    // Old connections must go before new ones are made, or each message would be delivered once
    // for every rebuild.
    for (gulong id : messageConnections_) g_signal_handler_disconnect(content_, id);
    messageConnections_.clear();
    for (const auto& [name, world] : registeredHandlers_)
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str(),
                                                                      world ? world->c_str() : nullptr);
    registeredHandlers_.clear();
    // All handlers are about to be registered afresh, so a record of closed ones would no longer
    // be true.
    closedHandlers_->forget();
    if (!configuration_.userContent) return;
    const UserContent& shared = *configuration_.userContent;

    for (const auto& script : shared.userScripts()) {
        const auto frames = script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                    : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        const auto time = script.injectionTime == UserScript::InjectionTime::documentStart
                              ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                              : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        // A script with a world name runs in that isolated world, where the page's own scripts
        // cannot reach its variables. Without one it runs among the page's scripts.
        WebKitUserScript* user =
            script.worldName ? webkit_user_script_new_for_world(script.source.c_str(), frames, time,
                                                                script.worldName->c_str(), nullptr, nullptr)
                             : webkit_user_script_new(script.source.c_str(), frames, time, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user);
        // The manager keeps its own reference to the script.
        webkit_user_script_unref(user);
    }
    // Rule lists of another class have no engine filter to add and are passed over.
    for (const auto& list : shared.contentRuleLists())
        if (auto* gtkList = dynamic_cast<GtkContentRuleList*>(list.get()))
            webkit_user_content_manager_add_filter(content_, gtkList->filter());

    for (const auto& handler : shared.scriptMessageHandlers()) {
        // The part after the colons is the signal's detail, so each connection hears only messages
        // posted to its own handler name.
        const std::string signal = "script-message-received::" + handler.name;
        // The name travels with the closure: a detailed handler is not told its detail.
        struct Route {
            DownloadableWebView* view;
            std::string name;
        };
        auto* route = new Route{this, handler.name};  // freed with the signal connection
        // Connected before the handler is registered below, so a message cannot arrive while
        // nobody listens.
        const gulong id = g_signal_connect_data(
            content_, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                auto* r = static_cast<Route*>(data);
                // The shared content checks the message's rate before looking at it and
                // its size before its JSON text is written.
                auto* shared = r->view->configuration_.userContent.get();
                // An accepted message ends here. Only a refused one leads on to the flood check.
                if (!shared || shared->deliverMessage(r->name, *r->view, JscScriptMessage(value))) return;
                // A page that floods a handler far past its limits has it closed until
                // the view loads another page: its posts then cost this process nothing.
                if (shared->isFlooding(r->name, *r->view) &&
                    r->view->closedHandlers_->close(r->name, r->view->registeredHandlers_[r->name]))
                    logLine("⚠️ Closed the script-message handler " + r->name +
                            " to a page that floods it, until the view loads another page");
            }),
            route, +[](gpointer data, GClosure*) { delete static_cast<Route*>(data); }, GConnectFlags(0));
        messageConnections_.push_back(id);
        webkit_user_content_manager_register_script_message_handler(
            content_, handler.name.c_str(), handler.worldName ? handler.worldName->c_str() : nullptr);
        // The world is kept with the name, because unregistering needs the same pair that was
        // registered.
        registeredHandlers_[handler.name] = handler.worldName;
    }
}

// ---- Loading and state -----------------------------------------------------------------------

std::string DownloadableWebView::engineAddress(const Url& url) {
    // Takes the user name and password out of an address and keeps them in loadCredentials_ for
    // authenticate. They stay for later loads from the same host without user info, are dropped
    // when such a load goes to another host, and are replaced when a new address brings its own.
    const auto user = url.user();
    if (!user) {
        if (loadCredentials_ && loadCredentials_->host != url.host().value_or("")) loadCredentials_.reset();
        return url.absoluteString();
    }
    // A missing host or password is stored as an empty string, so the later comparison and the
    // credential have something to work with.
    loadCredentials_ = LoadCredentials{url.host().value_or(""), *user, url.password().value_or("")};
    return url.withoutUserInfo().absoluteString();
}

void DownloadableWebView::load(const Url& url) {
    // Set before the engine is asked to load, so that decidePolicy can recognise the navigation
    // when it comes. The engine gets the same text, without user name and password.
    ownLoad_ = engineAddress(url);
    webkit_web_view_load_uri(view_, ownLoad_->c_str());
}

// Tells the delegate of a start that was kept back, followed by its redirects. Without a held
// start it does nothing, so callers need not check first.
void DownloadableWebView::releaseHeldLoadEvents() {
    if (!loadStartHeld_) return;
    // Cleared before the delegate is called, so a delegate that causes another release does not
    // hear of the same start twice.
    loadStartHeld_ = false;
    const int redirects = std::exchange(heldRedirects_, 0);
    auto delegate = navigation_.lock();
    if (!delegate) return;
    delegate->didStartProvisionalNavigation(*this);
    for (int i = 0; i < redirects; ++i) delegate->didReceiveServerRedirect(*this);
}

// Asks the delegate about a response and carries out the answer. The caller hands over one
// reference to the decision, and each path gives it back: at once without a delegate, otherwise in
// the answer, which must come exactly once.
void DownloadableWebView::decideResponse(WebKitPolicyDecision* decision, const NavigationResponse& info) {
    auto delegate = navigation_.lock();
    if (!delegate) {
        // The delegate may have gone since the navigation was asked about. The response is then
        // shown, so the load does not hang.
        webkit_policy_decision_use(decision);
        g_object_unref(decision);
        return;
    }
    delegate->decidePolicyForResponse(*this, info, [decision](ResponsePolicy policy) {
        if (policy == ResponsePolicy::allow) webkit_policy_decision_use(decision);
        else if (policy == ResponsePolicy::download) webkit_policy_decision_download(decision);
        else webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    });
}

void DownloadableWebView::loadHtml(const std::string& html, const std::optional<Url>& baseUrl) {
    // Content without a base address is loaded as about:blank, so that is the address decidePolicy
    // will be asked about.
    ownLoad_ = baseUrl ? baseUrl->absoluteString() : std::string("about:blank");
    // The temporary string behind c_str() lives until the end of the full expression, which covers
    // the engine's call.
    webkit_web_view_load_html(view_, html.c_str(), baseUrl ? baseUrl->absoluteString().c_str() : nullptr);
}

void DownloadableWebView::loadData(const std::string& bytes, const std::string& mimeType,
                                   const std::optional<Url>& baseUrl) {
    ownLoad_ = baseUrl ? baseUrl->absoluteString() : std::string("about:blank");
    // g_bytes_new copies the data, so `bytes` need not outlive this call while the engine is still
    // loading.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    webkit_web_view_load_bytes(view_, data, mimeType.c_str(), nullptr,
                               baseUrl ? baseUrl->absoluteString().c_str() : nullptr);
    g_bytes_unref(data);
}

void DownloadableWebView::stopLoading() { webkit_web_view_stop_loading(view_); }
void DownloadableWebView::reload() { webkit_web_view_reload(view_); }
void DownloadableWebView::reloadFromOrigin() { webkit_web_view_reload_bypass_cache(view_); }
bool DownloadableWebView::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool DownloadableWebView::canGoForward() const { return webkit_web_view_can_go_forward(view_); }
void DownloadableWebView::goBack() { webkit_web_view_go_back(view_); }
void DownloadableWebView::goForward() { webkit_web_view_go_forward(view_); }

std::vector<BackForwardItem> DownloadableWebView::backList() const {
    auto list = items(webkit_back_forward_list_get_back_list(webkit_web_view_get_back_forward_list(view_)));
    return list;
}

std::vector<BackForwardItem> DownloadableWebView::forwardList() const {
    return items(webkit_back_forward_list_get_forward_list(webkit_web_view_get_back_forward_list(view_)));
}

std::optional<BackForwardItem> DownloadableWebView::currentItem() const {
    return itemOf(webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_)));
}

// The offset counts from the current entry: -1 is one back, 1 is one forward and 0 is the current
// one. An offset beyond either end finds no entry, and nothing happens.
void DownloadableWebView::goToBackForwardItem(int offset) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    if (WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, offset))
        webkit_web_view_go_to_back_forward_list_item(view_, item);
}

std::optional<Url> DownloadableWebView::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // Before its first load a view may have no address or an empty one; both mean none.
    if (!uri || !*uri) return std::nullopt;
    return reportedAddress(uri);
}

std::string DownloadableWebView::title() const { return pageTitleText(webkit_web_view_get_title(view_)); }
double DownloadableWebView::estimatedProgress() const { return webkit_web_view_get_estimated_load_progress(view_); }
bool DownloadableWebView::isLoading() const { return webkit_web_view_is_loading(view_); }
std::shared_ptr<WebViewImage> DownloadableWebView::favicon() const {
    GdkTexture* texture = webkit_web_view_get_favicon(view_);
    if (!texture) return nullptr;
    // The engine keeps ownership of the texture it returns, so the image is given a reference of
    // its own. This differs from takeSnapshot, where the texture is handed over.
    return std::make_shared<GtkWebViewImage>(GDK_TEXTURE(g_object_ref(texture)));
}

void DownloadableWebView::evaluateJavaScript(const std::string& script, const std::optional<std::string>& worldName,
                                             JavaScriptCallback completion) {
    using Call = Pending<JavaScriptCallback>;
    // Travels through the engine as a raw pointer. The callback puts it back into a unique_ptr, so
    // it is freed on every path, also when the view is gone by then.
    auto* call = new Call{lifetime_, std::move(completion)};
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), worldName ? worldName->c_str() : nullptr, nullptr,
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            JavaScriptResult out;
            if (error) {
                out.error = text(error->message);
                g_error_free(error);
            } else if (value) {
                // A script that yields undefined leaves `value` as a fresh result has it.
                // Everything else goes through JSON text.
                if (!jsc_value_is_undefined(value)) {
                    char* json = jsc_value_to_json(value, 0);
                    // Some values have no JSON form and give a null string, which becomes a JSON
                    // null. The false turns off exceptions, so text that does not parse comes back
                    // as a discarded value and is made null on the next line. No exception may
                    // leave a callback called from C.
                    out.value = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json(nullptr);
                    if (out.value.is_discarded()) out.value = nullptr;
                    g_free(json);
                }
                g_object_unref(value);
            }
            // The engine's result is collected and freed in any case; only the report depends on
            // the view still living and on a callback having been given.
            if (!call->alive.expired() && call->done) call->done(std::move(out));
        },
        call);
}

void DownloadableWebView::setCustomUserAgent(const std::string& userAgent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), userAgent.c_str());
}

std::string DownloadableWebView::customUserAgent() const {
    return text(webkit_settings_get_user_agent(webkit_web_view_get_settings(view_)));
}

void DownloadableWebView::setInspectable(bool inspectable) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), inspectable);
}

double DownloadableWebView::zoomLevel() const { return webkit_web_view_get_zoom_level(view_); }

void DownloadableWebView::setZoomLevel(double level) { webkit_web_view_set_zoom_level(view_, level); }

// Zoom is not part of the general view, so this finds the engine view behind it. Any other kind of
// view counts as unzoomed, 1.0.
double zoomLevel(const WebView& view) {
    const auto* gtkView = dynamic_cast<const DownloadableWebView*>(&view);
    return gtkView ? gtkView->zoomLevel() : 1.0;
}

void setZoomLevel(WebView& view, double level) {
    if (auto* gtkView = dynamic_cast<DownloadableWebView*>(&view)) gtkView->setZoomLevel(level);
}

void DownloadableWebView::takeSnapshot(std::function<void(std::shared_ptr<WebViewImage>)> completion) {
    using Call = Pending<std::function<void(std::shared_ptr<WebViewImage>)>>;
    auto* call = new Call{lifetime_, std::move(completion)};
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) g_error_free(error);
            // A failed snapshot is reported as a null image, with the reason dropped, so the
            // completion runs on failure too.
            std::shared_ptr<WebViewImage> image = texture ? std::make_shared<GtkWebViewImage>(texture) : nullptr;
            if (!call->alive.expired() && call->done) call->done(std::move(image));
        },
        call);
}

void DownloadableWebView::saveWebArchive(const std::filesystem::path& file, std::function<void(bool)> completion) {
    // The engine's archive names the page by the address it loaded, password and all.
    if (holdsUserInfo(webkit_web_view_get_uri(view_))) {
        // This refusal is reported before the method returns, while the outcome of an actual save
        // arrives later.
        if (completion) completion(false);
        return;
    }
    using Call = Pending<std::function<void(bool)>>;
    auto* call = new Call{lifetime_, std::move(completion)};
    GFile* target = g_file_new_for_path(file.c_str());
    webkit_web_view_save_to_file(
        view_, target, WEBKIT_SAVE_MODE_MHTML, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            // Failure reaches the caller only as false; the error is freed without being logged.
            const bool saved = webkit_web_view_save_to_file_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) g_error_free(error);
            if (!call->alive.expired() && call->done) call->done(saved);
        },
        call);
    // The engine holds the file for as long as the save runs, so ours can go as soon as it has
    // started.
    g_object_unref(target);
}

// Gives the view's back-forward list as bytes that restoreSessionState can read again. The answer
// is none when the engine has no state, cannot serialise it, or the scrubbing rejects it.
std::optional<std::string> DownloadableWebView::sessionState() const {
    WebKitWebViewSessionState* state = webkit_web_view_get_session_state(view_);
    if (!state) return std::nullopt;
    GBytes* bytes = webkit_web_view_session_state_serialize(state);
    webkit_web_view_session_state_unref(state);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The engine's state holds what was typed into each page's forms and the bodies of
    // the POSTs that loaded them: only the list, its addresses and positions leave.
    auto kept = platform::scrubbedSessionState(std::string_view(data ? data : "", size));
    // `data` points into these bytes, so they are released only after the scrubbed copy has been
    // made.
    g_bytes_unref(bytes);
    return kept;
}

// Returns true once the load of the current entry has been started. False means that the data was
// rejected, that the engine could not read it, or that the restored list has no current entry.
bool DownloadableWebView::restoreSessionState(const std::string& data) {
    // A state an earlier version kept may still hold form values: they are not put back.
    const auto kept = platform::scrubbedSessionState(data);
    if (!kept) return false;
    GBytes* bytes = g_bytes_new(kept->data(), kept->size());
    WebKitWebViewSessionState* state = webkit_web_view_session_state_new(bytes);
    g_bytes_unref(bytes);
    if (!state) return false;
    webkit_web_view_restore_session_state(view_, state);
    webkit_web_view_session_state_unref(state);
    // Restoring only rebuilds the list: the view then shows its current item.
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    WebKitBackForwardListItem* current = list ? webkit_back_forward_list_get_current_item(list) : nullptr;
    if (!current) return false;
    webkit_web_view_go_to_back_forward_list_item(view_, current);
    return true;
}

// Starts two things at once: a count, whose result goes to the completion, and a search, which
// marks the matches in the page. There is room for one completion only, so a new find replaces one
// still waiting, and that one is never called.
void DownloadableWebView::find(const std::string& searchText, const FindOptions& options,
                               std::function<void(unsigned)> completion) {
    // The flags add up: a search that ignores case and wraps around sets two of them, while one
    // that respects case, runs forwards and stops at the end sets none.
    guint32 flags = WEBKIT_FIND_OPTIONS_NONE;
    if (!options.caseSensitive) flags |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (options.backwards) flags |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    if (options.wrapAround) flags |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    // Stored before the engine is called, so that the answer finds it in place.
    findCompletion_ = std::move(completion);
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    // G_MAXUINT puts no practical limit on the number of matches.
    webkit_find_controller_count_matches(finder, searchText.c_str(), flags, G_MAXUINT);
    webkit_find_controller_search(finder, searchText.c_str(), flags, G_MAXUINT);
}

// This and findPrevious go on from the text and options given to the last find.
void DownloadableWebView::findNext() { webkit_find_controller_search_next(webkit_web_view_get_find_controller(view_)); }
void DownloadableWebView::findPrevious() {
    webkit_find_controller_search_previous(webkit_web_view_get_find_controller(view_));
}
void DownloadableWebView::finishFind() { webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_)); }

bool DownloadableWebView::isPlayingAudio() const { return webkit_web_view_is_playing_audio(view_); }
// True from the first typed character until the next load commits. It says that something was
// typed, not that the text is still there.
bool DownloadableWebView::hasTypedInput() const { return typedInput_; }
void DownloadableWebView::terminateWebProcess() {
    // Not a crash: nobody is to hear of it.
    g_signal_handlers_disconnect_matched(view_, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW), 0, nullptr,
                                         nullptr, this);
    webkit_web_view_terminate_web_process(view_);
}
bool DownloadableWebView::isMuted() const { return webkit_web_view_get_is_muted(view_); }
void DownloadableWebView::setMuted(bool muted) { webkit_web_view_set_is_muted(view_, muted); }

void DownloadableWebView::setFullscreenState(FullscreenState state) {
    // Stored first, so a listener that reads the state on hearing of the change gets the new one.
    fullscreen_ = state;
    emit(WebViewProperty::fullscreenState);
}

// ---- Placement -------------------------------------------------------------------------------

WebViewHost* DownloadableWebView::host() const { return WebViewHostWidget::hostOf(gtk_widget_get_parent(widget())); }

void DownloadableWebView::removeFromHost() {
    // Unparenting gives up only the parent's reference. Ours keeps the view alive, so it can be
    // placed in another host.
    if (gtk_widget_get_parent(widget())) gtk_widget_unparent(widget());
}

bool DownloadableWebView::isHidden() const { return !gtk_widget_get_visible(widget()); }
void DownloadableWebView::setHidden(bool hidden) { gtk_widget_set_visible(widget(), !hidden); }

void DownloadableWebView::setCursorTrackingSuppressed(bool suppressed) {
    cursorSuppressed_ = suppressed;
    // A widget that cannot be targeted gets no pointer events, so the page under the pointer
    // cannot change the cursor. Clicks pass it by as well while this is on.
    gtk_widget_set_can_target(widget(), !suppressed);
}

// ---- Downloads -------------------------------------------------------------------------------

void DownloadableWebView::runContextMenuDownload(rules::ContextMenuItem item) {
    const bool link = item == rules::ContextMenuItem::downloadLinkedFile;
    // The target may already have been cleared, or may lack the kind of address the item needs;
    // both give none.
    const auto url = contextMenuTarget_ ? rules::downloadURL(item, *contextMenuTarget_) : std::nullopt;
    if (!url) {
        logLine(link ? "📥 No link URL found for download" : "📥 No image URL found for download");
        return;
    }
    logLine((link ? "📥 Starting link download: " : "📥 Starting image download: ") + url->redactedForLog());
    startDownload(*url);
    if (contextMenuTarget_) {
        // Only the address just used is forgotten; one of the other kind stays until the timer
        // clears the whole target. Image and media go together, as both belong to the items that
        // are not links.
        if (link) contextMenuTarget_->linkUri.reset();
        else contextMenuTarget_->imageUri.reset(), contextMenuTarget_->mediaUri.reset();
    }
}

void DownloadableWebView::startDownload(const Url& url) {
    // The address can come from a page, so its kind is checked before the engine sees it. The log
    // names only the scheme.
    if (!rules::isDownloadableURL(url)) {
        logLine("⚠️ Refused to download " + url.scheme() + " address");
        return;
    }
    // Raised only around this call, so that a download-started signal sent from inside it is
    // ignored by downloadStarted. The download is then followed once, by the line below.
    startingOwnDownload_ = true;
    WebKitDownload* download = webkit_web_view_download_uri(view_, url.absoluteString().c_str());
    startingOwnDownload_ = false;
    GtkWebViewDownload::start(download, url, download_, weak_from_this());
    // The engine hands over a reference with the download; it is dropped once
    // GtkWebViewDownload::start has been given the download.
    if (download) g_object_unref(download);
    logLine("📥 Download started via startDownload API: " + url.redactedForLog());
}

}  // namespace ombrel::platform::gtk
