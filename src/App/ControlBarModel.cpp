/*
 * Joins the browser's scattered state into one snapshot for the control bar and routes clicks back
 * to the parts that own the behaviour. Changes in the view model, the window, the downloads or the
 * web view on screen end in one signal without a payload, after which a listener reads a fresh
 * snapshot. Actions ask the model the same way, so a button's state and its click follow the same
 * rules. The subscriptions and actions capture the model itself, so it must stay at one address
 * and disconnect before it goes.
 */
#include "App/ControlBarModel.h"

#include "App/BrowserWindowModel.h"
#include "App/TroughColumnModel.h"
#include "Services/Downloads/DownloadsManager.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Translation/PageTranslationDriver.h"
#include "ViewModels/Upkeep/TLDRCardModel.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

namespace ombrel::app {

using chrome::ControlId;

ControlBarAction::ControlBarAction(const ControlBarModel& model, ControlId id, std::function<void()> run)
    : model_(model), id_(id), run_(std::move(run)) {}

// Builds a new row from a new snapshot on each call, so the answer is never stale. A control left
// out of the row counts as disabled.
bool ControlBarAction::enabled() const {
    const auto control = chrome::browser_control_bar::find(model_.row(), id_);
    return control && control->enabled;
}

bool ControlBarAction::checked() const {
    const auto s = model_.snapshot();
    switch (id_) {
        case ControlId::troughToggle: return s.isPageTroughVisible;
        case ControlId::pin: return s.isPinned;
        case ControlId::summarize: return s.isTLDRVisible;
        case ControlId::expand: return s.isExpandActive;
        case ControlId::translate: return s.isTranslated;
        case ControlId::settings: return s.isShowingSettings;
        case ControlId::chat: return s.isChatPanelVisible;
        default: return false;
    }
}

// Asks again at the moment of the click, because the state may have changed since the button was
// last drawn.
void ControlBarAction::activate() {
    if (run_ && enabled()) run_();
}

// Leaves both pointers null and registers no actions, so action() returns null for any id and the
// snapshot carries just the download counts.
ControlBarModel::ControlBarModel(DownloadsManager& downloads) : downloads_(downloads) {
    connections_.push_back(downloads_.items.changed().connect([this](const auto&) { changed_.emit(); }));
}

// The delegated constructor has already subscribed to the downloads. The pointers are set before
// anything else here because the actions and follow() read them.
ControlBarModel::ControlBarModel(BrowserViewModel& viewModel, BrowserWindowModel& window, DownloadsManager& downloads)
    : ControlBarModel(downloads) {
    viewModel_ = &viewModel;
    window_ = &window;
    BrowserViewModel& vm = viewModel;
    BrowserWindowModel& w = window;
    addAction(ControlId::troughToggle, [this] {
        // A click while the trough hint shows ends the hint and closes the trough.
        if (window_->state().showTroughTutorial) {
            window_->dismissTroughTutorial();
            window_->setPageTroughVisible(false);
            return;
        }
        window_->toggleTrough();
    });
    // The arrows also lead through the map (the pin that opened a page, the site node
    // it was spawned from, the ledger): the history navigator chooses.
    addAction(ControlId::back, [&vm] { vm.historyNavigator().activeWebViewGoBack(); });
    addAction(ControlId::forward, [&vm] { vm.historyNavigator().activeWebViewGoForward(); });
    addAction(ControlId::reload, [&vm] { vm.loader().reloadCurrentPage(); });
    addAction(ControlId::stop, [&vm] { vm.loader().stopLoading(); });
    // The signal's listeners run to their end inside emit(), before the trough column handles the
    // click.
    addAction(ControlId::pin, [this] {
        pinClicked_.emit();
        window_->troughColumn().pinButtonClicked();
    });
    addAction(ControlId::summarize, [&vm] { vm.topicUpkeep().tldr().toggleTLDR(); });
    addAction(ControlId::print, [this] { window_->printCurrentPage(); });
    // The width is asked for at the click, so windowWidth may be assigned after construction.
    // While it is unset, the window is told that no width is known.
    addAction(ControlId::expand, [this] { window_->toggleExpandMode(windowWidth ? windowWidth() : std::nullopt); });
    // Does nothing when no web view is on screen or the view has no address.
    addAction(ControlId::share, [this] {
        if (const auto view = webViewOnScreen())
            if (const auto url = view->url()) shareRequested_.emit(*url);
    });
    addAction(ControlId::translate, [&vm] { vm.translation().toggleTranslation(); });
    addAction(ControlId::settings, [this] { window_->toggleSettingsPane(); });
    addAction(ControlId::chat, [this] { window_->setChatPanelVisible(!window_->state().isChatPanelVisible); });

    // The new value is ignored, since the snapshot reads everything again. These signals go
    // through follow() because the view on screen may have been swapped along with the value.
    const auto onChange = [this](const auto&) { follow(); };
    auto& history = vm.historyNavigator();
    auto& translation = vm.translation();
    connections_.push_back(vm.isLoadingPage.changed().connect(onChange));
    connections_.push_back(history.activeWebViewCanGoBack.changed().connect(onChange));
    connections_.push_back(history.activeWebViewCanGoForward.changed().connect(onChange));
    connections_.push_back(vm.currentSiteNode.changed().connect(onChange));
    connections_.push_back(vm.probeWebView.changed().connect(onChange));
    connections_.push_back(vm.topicUpkeep().tldr().isTLDRVisible.changed().connect(onChange));
    connections_.push_back(vm.activeLiveURL.changed().connect(onChange));
    connections_.push_back(translation.translationOffered.changed().connect(onChange));
    connections_.push_back(translation.isTranslating.changed().connect(onChange));
    connections_.push_back(translation.isTranslated.changed().connect(onChange));
    connections_.push_back(translation.modelDownload.changed().connect(onChange));
    connections_.push_back(translation.detectedLanguage.changed().connect(onChange));
    connections_.push_back(vm.objectWillChange().connect([this] { follow(); }));
    // The panes (settings, trough, expand mode, chat panel) are the window's.
    connections_.push_back(w.changed().connect([this] { changed_.emit(); }));
    // Attaches to a web view that is already on screen, which would otherwise go unheard until the
    // next view model change.
    follow();
}

// The publishers can outlive the bar, and their callbacks hold a bare pointer to it. The web
// view's connection is kept apart from the list, so it needs its own disconnect.
ControlBarModel::~ControlBarModel() {
    alive_.reset();
    webViewChanges_.disconnect();
    for (auto& connection : connections_) connection.disconnect();
}

// Builds the action inside its map node, where it stays put, so pointers handed out by action()
// remain valid as more are added. A second registration for the same id would be ignored and the
// first kept.
void ControlBarModel::addAction(ControlId id, std::function<void()> run) {
    actions_.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                     std::forward_as_tuple(*this, id, std::move(run)));
}

ControlBarAction* ControlBarModel::action(ControlId id) {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : &it->second;
}

platform::WebViewPtr ControlBarModel::webViewOnScreen() const {
    return viewModel_ ? viewModel_->visibleWebView() : nullptr;
}

chrome::ControlBarSnapshot ControlBarModel::snapshot() const {
    chrome::ControlBarSnapshot state;
    state.downloadCount = downloads_.items.get().size();
    state.activeDownloadCount = downloads_.activeItems().size();
    // This check also covers window_, which is set together with viewModel_ and is used below
    // without a test of its own.
    if (!viewModel_) return state;
    const auto view = webViewOnScreen();
    // Runs before the assignments below, so where both set a field, the value from below wins. The
    // view may be null here.
    state = chrome::browser_control_bar::withWebViewState(state, view.get());
    auto& vm = *viewModel_;
    // Either source is enough: with the navigator saying no and the web view saying yes, Back is
    // enabled.
    state.canGoBack = vm.historyNavigator().activeWebViewCanGoBack.get() || (view && view->canGoBack());
    state.canGoForward =
        vm.historyNavigator().activeWebViewCanGoForward.get() || (view && vm.linkVeil().nativeForwardAvailable(*view));
    state.isLoadingPage = vm.isLoadingPage.get() || (view && view->isLoading());
    const auto& node = vm.currentSiteNode.get();
    state.hasLastViewedPage = node && node->lastViewedPage().has_value();
    // Pinned: the page shown live (or the node's last viewed page) is a pin of the node.
    state.isPinned = vm.pins().isActiveLivePinned();
    state.isTLDRVisible = vm.topicUpkeep().tldr().isTLDRVisible.get();
    const auto& translation = vm.translation();
    state.translationOffered = translation.translationOffered.get();
    state.isTranslating = translation.isTranslating.get();
    state.isTranslated = translation.isTranslated.get();
    state.pageLanguage = translation.detectedLanguage.get().value_or("");
    state.userLanguage = translation.userLanguage();
    // With no model download under way the field is left as it was, so its presence tells the bar
    // whether to show progress.
    if (const auto& download = translation.modelDownload.get()) {
        state.translationDownload = chrome::TranslationDownloadProgress{download->text(), download->percent};
    }

    const auto& panes = window_->state();
    state.isShowingSettings = panes.isShowingSettings;
    state.isPageTroughVisible = panes.isPageTroughVisible;
    // Expand mode has no flag of its own: it is on exactly while the window holds a saved state
    // from before it.
    state.isExpandActive = panes.preExpandState.has_value();
    state.isChatPanelVisible = panes.isChatPanelVisible;
    state.isAgentChatAvailable = window_->isAgentChatAvailable();
    state.chatHasUnread = chatHasUnread_;
    return state;
}

double ControlBarModel::downloadsFraction() const { return downloads_.aggregateFraction(); }

void ControlBarModel::setChatHasUnread(bool unread) {
    if (chatHasUnread_ == unread) return;
    chatHasUnread_ = unread;
    changed_.emit();
}

void ControlBarModel::follow() {
    const auto view = webViewOnScreen();
    // A destroyed view locks to null, so a new view counts as different even if it reuses the old
    // address. The old connection is dropped first, which leaves at most one view reporting here.
    if (followedWebView_.lock() != view) {
        webViewChanges_.disconnect();
        followedWebView_ = view;
        if (view)
            webViewChanges_ = view->propertyChanged().connect([this](platform::WebViewProperty) { changed_.emit(); });
    }
    // Emitted even when the view is the same, because the caller came here for some other value
    // that changed.
    changed_.emit();
}

}  // namespace ombrel::app
