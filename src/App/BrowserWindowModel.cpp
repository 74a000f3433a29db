/*
 * Turns what the rest of the program announces into the state the window draws. Notifications,
 * changes of the view model's published values and keyboard actions arrive here as callbacks,
 * which edit state_ or pendingPrompts and call notify so that listeners read the state again.
 * Requests go the other way, through the view model and the environment's optional hooks. Flags
 * such as skipNextPageViewerSettingsSync tell a pane change made by the program from the user's
 * own, which is saved as a preference. Many callbacks hold this, so the destructor has to end them
 * before the members go.
 */
#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "App/MapCommands.h"
#include "App/PageViewerModel.h"
#include "App/ShareSheetsModel.h"
#include "App/StartupDockModel.h"
#include "App/TroughColumnModel.h"

#include "ViewModels/SitePermissions/SitePermissionHub.h"

#include "App/AppNotifications.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Platform/ColorPalette.h"
#include "Models/GraphNotifications.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Models/SitePermissionDecision.h"
#include "Platform/Log.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/Notification.h"
#include "Services/AutofillCoordinator.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ombrel::app {

using platform::logLine;
using platform::Notification;

// The control bar, map pane and search members receive *this before the body below has run, so
// while they are being constructed they cannot count on the saved settings being in state_.
BrowserWindowModel::BrowserWindowModel(BrowserViewModel& viewModel, SettingsManager& settings, Environment environment)
    : viewModel_(viewModel),
      settings_(settings),
      environment_(std::move(environment)),
      organiseCoordinator_(&OrganiseApprovalCoordinator::shared()),
      mcpCoordinator_(&MCPPermissionPromptCoordinator::shared()),
      controlBar_(viewModel, *this, DownloadsManager::shared()),
      mapPane_(viewModel, *this),
      search_(viewModel, *this, settings, platform::NetworkMonitor::shared()) {
    state_.splitRatio = settings_.splitRatio.get();
    state_.dragStartRatio = settings_.splitRatio.get();
    state_.isChatPanelVisible = settings_.agentChatPanelVisible.get();
    state_.timelineDate = Date::now();
    // The seen values start from the node that is current now. A later signal carrying the same
    // node is then not taken for a switch, and onCurrentSiteNodeChanged runs only for a real
    // change.
    const auto& current = viewModel_.currentSiteNode.get();
    if (current) {
        seenSiteNodeId_ = current->id;
        seenLastViewedPageId_ = current->lastViewedPageId;
    }
    seenShowSearchModal_ = viewModel_.showSearchModal.get();
    // Holds the view model by reference and not this model, so it stays usable for as long as the
    // view model lives.
    topicNaming.reanalyzeCurrentTopicNaming = [&viewModel] { viewModel.topicUpkeep().reanalyzeCurrentTopicNaming(); };
    connectChatSuggestions();
    observeNotifications();
    observeViewModel();
    observeFollowUps();
    followAIBackend();
    // The chat halo rule runs once for the site node current at subscription.
    observeChatHalo(current);
    observeTutorialTriggers();
    // The new value is ignored: the signal says only that a step became possible or impossible,
    // and listeners read both values again.
    const auto steps = [this](bool) { siteNodeStepsChanged_.emit(); };
    connections_.push_back(viewModel_.historyNavigator().canStepBackSiteNode.changed().connect(steps));
    connections_.push_back(viewModel_.historyNavigator().canStepForwardSiteNode.changed().connect(steps));
    // Made after the state is filled and the observers are connected, because these helpers may
    // use this model as soon as they hold it.
    mapCommands_ = std::make_unique<MapCommands>(viewModel_, *this);
    troughColumn_ = std::make_unique<TroughColumnModel>(viewModel_, *this);
    startupDock_ = std::make_unique<StartupDockModel>(viewModel_, *this);
    pageViewer_ = std::make_unique<PageViewerModel>(viewModel_);
    shareSheets_ = std::make_unique<ShareSheetsModel>(viewModel_.sharing());
}

BrowserWindowModel::~BrowserWindowModel() {
    // The helpers go first, in reverse order of their making, while this model is still whole:
    // three of them were given *this.
    pageViewer_.reset();
    startupDock_.reset();
    troughColumn_.reset();
    mapCommands_.reset();
    // Once the token has expired, jobs queued by later and key actions still held by the keyboard
    // handler do nothing when they are called.
    alive_.reset();
    observers_.clear();
    // Destroying a sigc connection does not cut it, so each one is disconnected by hand. Otherwise
    // the view model and the shared coordinators would go on calling into a destroyed object.
    for (auto& connection : connections_) connection.disconnect();
}

Published<bool>& BrowserWindowModel::stackViewTipArmed() const { return viewModel_.pins().tips().stackViewTipArmed; }

// The tip needs both conditions: armed by the pins, and not yet marked as seen in the settings.
// Arming it again therefore does not bring back a tip the user has already seen.
bool BrowserWindowModel::isStackViewTipDue() const {
    return stackViewTipArmed().get() && !settings_.hasSeenStackViewSwitchTip.get();
}

void BrowserWindowModel::stackViewTipDidAppear() { viewModel_.pins().tips().stackViewTipDidAppear(); }

void BrowserWindowModel::dismissStackViewTip() { viewModel_.pins().tips().dismissStackViewTip(); }

Published<std::optional<Uuid>>& BrowserWindowModel::newWindowPinHintPageId() const {
    return viewModel_.pins().tips().newWindowPinHintPageId;
}


bool BrowserWindowModel::isAgentChatAvailable() const { return viewModel_.agent().isAgentChatAvailable(); }

bool BrowserWindowModel::hasAIBackend() const { return viewModel_.aiBackendSelector().current() != nullptr; }

// Null puts the shared coordinator back, so both pointers are set afterwards. The changed
// connections made in the constructor are not moved to the new coordinators.
void BrowserWindowModel::setCoordinatorsForTesting(OrganiseApprovalCoordinator* organise,
                                            MCPPermissionPromptCoordinator* mcp) {
    organiseCoordinator_ = organise ? organise : &OrganiseApprovalCoordinator::shared();
    mcpCoordinator_ = mcp ? mcp : &MCPPermissionPromptCoordinator::shared();
}

void BrowserWindowModel::notify() { changed_.emit(); }

// The job is dropped if this model is gone by the time it is due. Zero or negative seconds still
// go through the scheduler and do not run the job inside this call.
void BrowserWindowModel::later(double seconds, std::function<void()> job) {
    auto guarded = [weak = alive_.token(), job = std::move(job)] {
        if (!weak.expired()) job();
    };
    if (seconds <= 0.0)
        scheduler().post(std::move(guarded));
    else
        scheduler().postDelayed(seconds, std::move(guarded));
}

// Passing 0 differs from passing nothing: without `after` the trigger is set before this returns,
// with 0 it is posted and set in a later turn. The id is copied into the job, so the caller's may
// change meanwhile.
void BrowserWindowModel::triggerScrollToSiteNode(const Uuid& id, std::optional<double> after) {
    const auto trigger = [this, id] {
        state_.scrollToSiteNodeTrigger = id;
        notify();
    };
    if (after)
        later(*after, trigger);
    else
        trigger();
}

// There is room for one notice, so a second call replaces the first. Only the title is logged; the
// message, which may hold details, is left out.
void BrowserWindowModel::tell(const std::string& title, const std::string& message) {
    logLine("⚠️ Telling the user: " + title);
    state_.notice = RootNotice{title, message};
    notify();
}

void BrowserWindowModel::dismissNotice() { change(state_.notice, std::nullopt); }

// ---- Notifications ---------------------------------------------------------------------

void BrowserWindowModel::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Keeps the returned observers in one list, so that clearing it in the destructor ends these
    // handlers together.
    auto on = [&](const char* name, std::function<void(const Notification&)> handler) {
        observers_.push_back(center.addObserver(name, std::move(handler)));
    };
    on(notifications::fullscreenStateChanged, [this](const Notification& n) {
        // A notification without the flag, or with one that is not a boolean, leaves the last
        // known state alone. Looking a key up in JSON that is not an object also ends here, since
        // find then returns the end.
        const auto it = n.userInfo.find("isFullscreen");
        if (it == n.userInfo.end() || !it->is_boolean()) return;
        state_.isFullscreen = it->get<bool>();
        notify();
    });
    on(graph_notifications::videoFullscreenEnter, [this](const Notification&) {
        // Both flags are saved before the setters below overwrite them; saved later, they would
        // hold the fullscreen values and leaving would restore nothing.
        state_.preVideoFullscreenState = RootState::VideoFullscreenRestore{state_.isPageViewerFullscreen,
                                                                           state_.isWebViewHidden};
        state_.isVideoFullscreen = true;
        setPageViewerFullscreen(true);
        setWebViewHidden(false);
        logLine("🎬 Video fullscreen: hiding mindmap");
        notify();
    });
    on(graph_notifications::videoFullscreenExit, [this](const Notification&) {
        state_.isVideoFullscreen = false;
        // An exit with no saved state leaves the panes as they are. The saved state is dropped
        // afterwards, so it is applied once only.
        if (const auto saved = state_.preVideoFullscreenState) {
            setPageViewerFullscreen(saved->isPageViewerFullscreen);
            setWebViewHidden(saved->isWebViewHidden);
        }
        state_.preVideoFullscreenState.reset();
        logLine("🎬 Video fullscreen exit: restoring UI");
        notify();
    });
    on(notifications::reanalyzeTopicNaming, [this](const Notification&) { reanalyzeTopicNamingShortcut(); });
    on(notifications::zoomIn, [this](const Notification&) { zoomBy(&BrowserWindowModel::zoomedIn); });
    on(notifications::zoomOut, [this](const Notification&) { zoomBy(&BrowserWindowModel::zoomedOut); });
    // Actual size is a step that ignores the current level. The lambda captures nothing, which is
    // what lets it convert to the plain function pointer zoomBy takes.
    on(notifications::zoomActualSize, [this](const Notification&) {
        zoomBy([](double) { return 1.0; });
    });
    on(notifications::openURL, [this](const Notification& n) { openExternalURL(n); });
    on(notifications::showUpdateAvailable, [this](const Notification& n) {
        logLine("📬 Received ShowUpdateAvailable notification — setting showUpdateAvailablePrompt = true");
        // The version is optional: without one the prompt still opens, and updateVersion keeps
        // what it held.
        const auto it = n.userInfo.find("version");
        if (it != n.userInfo.end() && it->is_string()) state_.updateVersion = it->get<std::string>();
        state_.showUpdateAvailablePrompt = true;
        notify();
    });
    on(notifications::showUpToDate, [this](const Notification&) {
        logLine("📬 Received ShowUpToDate notification — setting showUpToDatePrompt = true");
        state_.showUpToDatePrompt = true;
        notify();
    });
    on(notifications::showUpdateError, [this](const Notification& n) {
        logLine("📬 Received ShowUpdateError notification");
        const auto it = n.userInfo.find("error");
        // An error without text opens no prompt, so the user is not shown an empty message.
        if (it == n.userInfo.end() || !it->is_string()) return;
        state_.showUpdateErrorMessage = it->get<std::string>();
        notify();
    });
    on(notifications::showNewMapModal, [this](const Notification&) {
        state_.showNewMapModal = true;
        notify();
    });
    on(notifications::showEditMapModal, [this](const Notification&) {
        state_.showEditMapModal = true;
        notify();
    });
    // "SwitchToMapFromMenu" is answered by the browser view model itself (it switches
    // the graph and restores the map's page); a second switch here would undo that.
    on(notifications::triggerBegin, [this](const Notification&) { triggerBegin(); });
    on(notifications::triggerBeginHere, [this](const Notification& n) {
        // A topic's or subtopic's own menu names where to begin; the menu command does not.
        const auto idNamed = [&n](const char* key) -> std::optional<Uuid> {
            // The order of the checks matters: reading an absent key from a const JSON object is
            // undefined, so contains has to come first.
            if (!n.userInfo.is_object() || !n.userInfo.contains(key) || !n.userInfo[key].is_string()) return std::nullopt;
            return Uuid::parse(n.userInfo[key].get<std::string>());
        };
        const auto branchId = idNamed("branchId");
        // Without a branch the plain command runs and a subtopic alone is ignored. A branch
        // without a subtopic begins in the topic itself.
        if (!branchId) return triggerBeginHere();
        beginHere(*branchId, idNamed("subtopicId"));
    });
    on(notifications::triggerSearch, [this](const Notification&) { toggleSearch(); });
    on(notifications::togglePageView, [this](const Notification&) { togglePageViewer(); });
    on(notifications::toggleTrough, [this](const Notification&) { toggleTrough(); });
    on(notifications::toggleAgentChat,
       [this](const Notification&) { setChatPanelVisible(!state_.isChatPanelVisible); });
    on(notifications::showSettings, [this](const Notification&) { toggleSettings(); });
    // The open-settings requests: "ShowAbout" opens the about section, an
    // "ombrelOpenSettings" the section it names.
    on(notifications::showAbout, [this](const Notification&) { openSettings(std::string("aboutSection")); });
    on(notifications::ombrelOpenSettings, [this](const Notification& n) {
        // "about" becomes "aboutSection", the section ShowAbout opens. any_cast gives null for an
        // object that is not a std::string, and then the settings open with no section named.
        const auto* section = std::any_cast<std::string>(&n.object);
        openSettings(section ? std::optional<std::string>(*section + "Section") : std::nullopt);
    });
    on(notifications::showAISetupWizard, [this](const Notification&) {
        state_.showAISetupWizard = true;
        // Clears the notice about a rejected key, so the wizard does not open with an old
        // complaint.
        state_.aiSetupNotice.reset();
        notify();
    });
    // The provider refused the key in use: told once, with the way to a new one.
    on(notifications::aiKeyRejected, [this](const Notification& n) {
        // A notification without the name falls back to the word itself, and the text then reads
        // "Your provider API key was rejected".
        const std::string provider = n.userInfo.value("provider", std::string("provider"));
        state_.aiSetupNotice = "Your " + provider +
                               " API key was rejected, so AI naming is off. Enter a working key to turn it back on.";
        notify();
    });
    on(notifications::showMigrationWizard, [this](const Notification&) {
        state_.showMigrationWizard = true;
        notify();
    });
    // The agent's requests are observed for the whole life of the window, so none is
    // lost while no site node is current.
    on(notifications::ombrelOrganiseTopic, [this](const Notification& n) { handleOrganiseTopic(n); });
    on(notifications::ombrelAgentOpenPage, [this](const Notification& n) { handleAgentOpenPage(n); });
    on(notifications::ombrelAgentRegeneratePage, [this](const Notification& n) { handleRegeneratePage(n); });
}

// Rounding to hundredths stops the error of adding 0.1 in binary from building up over repeated
// steps: 1.0 goes to 1.1, then 1.2. The cap comes last, so 2.95 gives 3.0 and not 3.05.
double BrowserWindowModel::zoomedIn(double level) { return std::min(3.0, std::round((level + 0.1) * 100.0) / 100.0); }
// The same with a floor: 0.6 goes to 0.5 and stays there on the next step.
double BrowserWindowModel::zoomedOut(double level) { return std::max(0.5, std::round((level - 0.1) * 100.0) / 100.0); }

// Takes the registry's active web view, then the visible one, then the fallback, and does nothing
// if there is none or no way to set a level. Without a way to read the level the step starts from
// 1.0, so zooming in sets 1.1.
void BrowserWindowModel::zoomBy(double (*step)(double)) {
    auto webView = viewModel_.webViewRegistry().getActiveWebView();
    if (!webView) webView = viewModel_.visibleWebView();
    if (!webView) webView = viewModel_.fallbackWebView();
    if (!webView || !environment_.setZoomLevel) return;
    const double current = environment_.zoomLevel ? environment_.zoomLevel(*webView) : 1.0;
    environment_.setZoomLevel(*webView, step(current));
}

// Text that is missing or does not parse as a URL is dropped before anything changes. Otherwise
// the window returns to the present and shows the page viewer before the intake is asked to open
// the URL.
void BrowserWindowModel::openExternalURL(const Notification& n) {
    const auto it = n.userInfo.find("url");
    if (it == n.userInfo.end() || !it->is_string()) return;
    const auto url = Url::parse(it->get<std::string>());
    if (!url) return;
    logLine("🔗 BrowserWindowModel: Opening URL from external source: " + url->redactedForLog());
    if (!state_.isViewingPresent) setViewingPresent(true, Date::now());
    setWebViewHidden(false);
    notify();
    viewModel_.externalURLs().open(*url);
    // Read after the open call, so the scroll goes to whichever node is current when that returns.
    // It needs its own notify because the one above came before the trigger was set.
    if (const auto& node = viewModel_.currentSiteNode.get()) {
        state_.scrollToSiteNodeTrigger = node->id;
        notify();
    }
}

// ---- Value observers ------------------------------------------------------------------

void BrowserWindowModel::observeViewModel() {
    // A toolbar button of a page an agent wrote asks here; only the user's yes acts.
    pendingPrompts.confirmPublishAgentPage = [this](const Uuid&) { viewModel_.agentPages().confirmPendingAction(); };
    // No pending action takes the card down. Publishing keeps the card's own default words, while
    // the other two kinds replace the question and the button. The confirm callback ignores the id
    // it is given and confirms whatever agentPages has pending at that moment.
    connections_.push_back(viewModel_.agentPages().pendingAction.changed().connect(
        [this](const std::optional<AgentPages::PendingAction>& pending) {
            if (!pending) {
                pendingPrompts.pendingAgentPagePublish.reset();
                return notify();
            }
            PendingPromptValues::PendingAgentPagePublish card{pending->pageId, pending->title};
            switch (pending->kind) {
                case AgentPages::PendingAction::Kind::publish: break;
                case AgentPages::PendingAction::Kind::unpublish:
                    card.question = "Take this page down?";
                    card.confirm = "Unpublish";
                    break;
                case AgentPages::PendingAction::Kind::regenerate:
                    card.question = "Have the chat rewrite this page?";
                    card.confirm = "Regenerate";
                    break;
            }
            pendingPrompts.pendingAgentPagePublish = std::move(card);
            notify();
        }));
    // The same for a topic summary's toolbar.
    pendingPrompts.confirmPublishTopicSummary = [this](const Uuid&) {
        viewModel_.topicUpkeep().summaries().confirmPendingPublish();
    };
    connections_.push_back(viewModel_.topicUpkeep().summaries().pendingPublish.changed().connect(
        [this](const std::optional<TopicSummaries::PendingPublish>& pending) {
            if (!pending) {
                pendingPrompts.pendingSummaryPublish.reset();
                return notify();
            }
            // Each request gets a fresh random id, so asking twice about the same topic gives two
            // distinct cards.
            PendingPromptValues::PendingSummaryPublish card{Uuid::random(), pending->branchId, pending->topicName};
            if (pending->unpublish) {
                card.question = "Take this summary down?";
                card.confirm = "Unpublish";
            }
            pendingPrompts.pendingSummaryPublish = std::move(card);
            notify();
        }));
    connections_.push_back(
        viewModel_.topicUpkeep().summaries().publishError.changed().connect([this](const std::optional<std::string>& failure) {
            // A cleared error is ignored, so a text already shown stays. Failures of agent pages
            // land in the same topicSummaryError below, and the later one replaces the earlier.
            if (!failure) return;
            pendingPrompts.topicSummaryError = *failure;
            notify();
        }));
    connections_.push_back(
        viewModel_.agentPages().error.changed().connect([this](const std::optional<std::string>& failure) {
            if (!failure) return;
            pendingPrompts.topicSummaryError = *failure;
            notify();
        }));
    // The site permission banner shows the question at the head of the view model's queue.
    auto& sitePermissions = viewModel_.sitePermissions().queue();
    // Putting the banner away without an answer passes on no decision, which is not the same as
    // denied.
    pendingPrompts.resolveSitePermissionPrompt = [&sitePermissions](std::optional<SitePermissionAnswer> answer) {
        std::optional<SitePermissionDecision> decision;
        if (answer) {
            decision = *answer == SitePermissionAnswer::granted ? SitePermissionDecision::granted
                                                                : SitePermissionDecision::denied;
        }
        sitePermissions.resolve(decision);
    };
    auto showSitePermission = [this, &sitePermissions] {
        const auto& pending = sitePermissions.pending();
        std::optional<SitePermissionRequest> shown;
        if (pending) shown = SitePermissionRequest{pending->domain, pending->capability.rawValue};
        // A queue change that leaves the shown question as it was ends here, without a notify.
        if (shown == pendingPrompts.pendingSitePermissionRequest) return;
        pendingPrompts.pendingSitePermissionRequest = shown;
        notify();
    };
    // Called once by hand, because a question that was already waiting would not be announced by
    // the signal connected below.
    showSitePermission();
    connections_.push_back(sitePermissions.changed().connect(showSitePermission));
    // The autofill layers follow what the autofill coordinator shows.
    connections_.push_back(AutofillCoordinator::shared().state.changed().connect(
        [this](const AutofillState& autofill) { followAutofill(autofill); }));
    connections_.push_back(viewModel_.currentSiteNode.changed().connect([this](const std::optional<SiteNode>& node) {
        // The signal can also come for a change within the same node, such as another last viewed
        // page, so id and page are compared separately with the values last seen.
        const std::optional<Uuid> id = node ? std::optional<Uuid>(node->id) : std::nullopt;
        const std::optional<Uuid> lastViewed = node ? node->lastViewedPageId : std::nullopt;
        if (id != seenSiteNodeId_) {
            // Stored before the handler runs, so a nested signal for the same node does not run it
            // a second time.
            seenSiteNodeId_ = id;
            onCurrentSiteNodeChanged(id);
        }
        // A save prompt left over from another site closes.
        if (const auto page = node ? node->lastViewedPage() : std::nullopt)
            AutofillCoordinator::shared().siteShown(page->url.isFileUrl() ? "filesystem" : page->url.host().value_or(""));
        // Another page shown in the same node closes the find bar here; on a switch of node
        // onCurrentSiteNodeChanged has already cleared it.
        if (lastViewed != seenLastViewedPageId_) {
            seenLastViewedPageId_ = lastViewed;
            if (state_.isShowingFindBar) setShowingFindBar(false);
        }
        observeChatHalo(node);
        notify();
    }));
    connections_.push_back(viewModel_.showSearchModal.changed().connect([this](bool shown) {
        // A repeated false must not reach the handler: it would wipe a begin target that has been
        // set for the next opening.
        if (shown == seenShowSearchModal_) return;
        seenShowSearchModal_ = shown;
        onSearchModalChanged(shown);
        notify();
    }));
    connections_.push_back(viewModel_.newSearchProbeError.changed().connect(
        [this](const std::optional<std::string>& error) { onNewSearchProbeError(error); }));
    connections_.push_back(viewModel_.scrollToSiteNodeId.changed().connect(
        [this](const std::optional<Uuid>& id) { onScrollToSiteNodeId(id); }));
    connections_.push_back(viewModel_.historyNavigator().mindmapFocusRequest.changed().connect(
        [this](const std::optional<Uuid>& id) { onMindmapFocusRequest(id); }));
    // Loading and titles change what the title bar shows.
    connections_.push_back(viewModel_.isLoadingPage.changed().connect([this](bool) { notify(); }));
    connections_.push_back(viewModel_.activeLiveTitle.changed().connect([this](const auto&) { notify(); }));
    if (auto* graph = viewModel_.mindmap()) connections_.push_back(graph->changed().connect([this] { notify(); }));
    connections_.push_back(organiseCoordinator_->changed().connect([this] { notify(); }));
    connections_.push_back(mcpCoordinator_->changed().connect([this] { notify(); }));
}

void BrowserWindowModel::onWebViewHiddenChanged(bool hidden) {
    // The skip flag marks a change made by the program: the preference is left alone, and the flag
    // is spent on this one change. Any other change is saved as the user's wish and ends a hiding
    // by the system.
    if (state_.skipNextPageViewerSettingsSync) {
        state_.skipNextPageViewerSettingsSync = false;
    } else {
        settings_.pageViewerHidden = hidden;
        state_.pageViewerHiddenBySystem = false;
    }
    if (hidden) return;
    // A viewer opened by a click does not scroll the map to the current node. The flag is cleared
    // below for the next opening; hiding returns earlier and leaves it set.
    if (!state_.isOpeningFromClick) {
        if (const auto& node = viewModel_.currentSiteNode.get()) {
            triggerScrollToSiteNode(node->id, 0);
        }
    }
    state_.isOpeningFromClick = false;
}

// Having no current node hides the viewer on the program's behalf, and the next node puts it back
// to the user's saved preference.
void BrowserWindowModel::onCurrentSiteNodeChanged(const std::optional<Uuid>& id) {
    if (state_.isShowingFindBar) state_.isShowingFindBar = false;
    if (!id) {
        // A page still loading in a probe keeps the viewer: it shows that page.
        if (!state_.isWebViewHidden && !state_.isShowingSettings && !viewModel_.showSearchModal.get() &&
            !viewModel_.probeWebView.get()) {
            // Both flags are set before the viewer is hidden. Without the skip flag,
            // onWebViewHiddenChanged would save this as the user's preference and clear the mark
            // that lets the next node undo it.
            state_.pageViewerHiddenBySystem = true;
            state_.skipNextPageViewerSettingsSync = true;
            setWebViewHidden(true);
        }
        return;
    }
    // If the user has shown or hidden the viewer in the meantime, onWebViewHiddenChanged has
    // cleared this flag and their choice stands.
    if (!state_.pageViewerHiddenBySystem) return;
    state_.pageViewerHiddenBySystem = false;
    const bool preference = settings_.pageViewerHidden.get();
    // The skip flag is set only when a change really follows. Set without one, it would linger and
    // keep the user's next change from being saved.
    if (preference != state_.isWebViewHidden) {
        state_.skipNextPageViewerSettingsSync = true;
        setWebViewHidden(preference);
    }
}

void BrowserWindowModel::onSearchModalChanged(bool shown) {
    if (shown) {
        state_.isMindmapSearching = false;
        return;
    }
    // Put away after a failed search (or without one), the modal gives back the page
    // that was read before it; once only.
    if (!state_.searchWasPerformedFromBegin) {
        if (state_.pageViewerWasVisibleBeforeBegin) setWebViewHidden(false);
        state_.pageViewerWasVisibleBeforeBegin = false;
    }
    // The target and text belong to one opening; left in place, a later plain opening would start
    // in the old topic.
    state_.beginTargetBranchId.reset();
    state_.beginTargetSubtopicId.reset();
    state_.beginPrefillText.clear();
    // Setting this to none leads back to onNewSearchProbeError, which returns at once when there
    // is no error.
    if (viewModel_.newSearchProbeError.get()) viewModel_.newSearchProbeError = std::nullopt;
}

void BrowserWindowModel::onNewSearchProbeError(const std::optional<std::string>& error) {
    if (!error) return;
    state_.isNewSearchProbing = false;
    // The modal opens again on the failed search's topic, subtopic and text.
    if (auto restore = std::exchange(viewModel_.beginModalRestore, std::nullopt)) {
        // The exchange has already emptied the view model's copy, so these values serve a single
        // reopening. They are in place before showSearchModal is set below, ready for the modal to
        // read.
        state_.beginTargetBranchId = restore->branchId;
        state_.beginTargetSubtopicId = restore->subtopicId;
        state_.beginPrefillText = restore->query.value_or("");
    }
    if (!state_.isWebViewHidden) setWebViewHidden(true);
    // A failed search counts as none performed, so closing the reopened modal lets
    // onSearchModalChanged show the earlier page again.
    state_.searchWasPerformedFromBegin = false;
    notify();
    // The modal opens again with the failed search's text and the error.
    if (!viewModel_.showSearchModal.get()) viewModel_.showSearchModal = true;
}

void BrowserWindowModel::onScrollToSiteNodeId(const std::optional<Uuid>& id) {
    if (!id) return;
    logLine("📍 scrollToSiteNodeId changed - isNewSearchProbing=" + std::to_string(state_.isNewSearchProbing ? 1 : 0) +
            ", isWebViewHidden=" + std::to_string(state_.isWebViewHidden ? 1 : 0));
    // A visible viewer means scrolling to the node, a hidden one means resetting the map view. A
    // new search being probed shows the viewer first and so always scrolls, even when the viewer
    // was hidden on arrival.
    bool reveal = !state_.isWebViewHidden;
    if (state_.isNewSearchProbing) {
        setWebViewHidden(false);
        reveal = true;
    }
    state_.isNewSearchProbing = false;
    // The request is taken once; the change to none comes back to this handler, which returns on
    // its first line.
    viewModel_.scrollToSiteNodeId = std::nullopt;
    if (reveal) {
        triggerScrollToSiteNode(*id, 0);
    } else {
        state_.shouldResetView = true;
    }
    notify();
}

// Unlike onScrollToSiteNodeId, this scrolls whether or not the viewer is hidden, and leaves the
// viewer as it is.
void BrowserWindowModel::onMindmapFocusRequest(const std::optional<Uuid>& id) {
    if (!id) return;
    viewModel_.historyNavigator().mindmapFocusRequest = std::nullopt;
    triggerScrollToSiteNode(*id, 0);
}

void BrowserWindowModel::onViewingPresentChanged(bool present) {
    if (present) return;
    if (auto* graph = viewModel_.mindmap()) {
        const auto& branches = graph->branches();
        // Topics of other maps count as hidden, so only those of the current map decide. With no
        // branches at all the test is true as well, and the recent ones are asked for.
        const bool allHidden = std::all_of(branches.begin(), branches.end(),
                                           [graph](const Branch& b) { return !graph->isOnCurrentMap(b) || b.isHidden; });
        if (allHidden) graph->showRecentBranches();
    }
    // Leaving the present resets the view whether or not any topics had to be brought back.
    state_.shouldResetView = true;
}

void BrowserWindowModel::observeChatHalo(const std::optional<SiteNode>& node) {
    if (!node) return;
    const auto branch = viewModel_.findBranchContaining(node->id);
    if (!branch) return;
    // Moving between sites of one topic keeps the chat; only another topic resets it. The new
    // topic is stored even while resets are suppressed, so a switch in that time is not made up
    // for later.
    if (state_.lastChatHaloBranchId != branch->id) {
        state_.lastChatHaloBranchId = branch->id;
        if (Date::now() >= suggestionCoordinator.chatResetSuppressedUntil && agentChatModel.resetForTopicSwitch)
            agentChatModel.resetForTopicSwitch();
    }
    // The halo is for a closed panel and is not fired again while it shows. The callback is tested
    // first because calling an empty std::function throws.
    if (!state_.isChatPanelVisible && !state_.showChatHalo && suggestionCoordinator.hasUnseenChatSuggestions &&
        suggestionCoordinator.hasUnseenChatSuggestions(branch->id))
        fireChatHalo();
}

// ---- Keys ---------------------------------------------------------------------------------

void BrowserWindowModel::installKeyActions(KeyboardShortcutHandler& keys) {
    // The keyboard handler may keep these actions longer than this model lives, so they carry the
    // token and test it before touching this. guarded wraps a method of this model, onModel a step
    // on the view model.
    auto guarded = [weak = alive_.token(), this](void (BrowserWindowModel::*action)()) {
        return [weak, this, action] {
            if (!weak.expired()) (this->*action)();
        };
    };
    auto onModel = [weak = alive_.token(), this](std::function<void(BrowserViewModel&)> action) {
        return [weak, this, action = std::move(action)] {
            if (!weak.expired()) action(viewModel_);
        };
    };
    keys.onControlSpace = guarded(&BrowserWindowModel::toggleSearch);
    keys.onBegin = guarded(&BrowserWindowModel::triggerBegin);
    keys.onBeginHere = guarded(&BrowserWindowModel::triggerBeginHere);
    keys.onCommandSlash = guarded(&BrowserWindowModel::togglePageViewer);
    keys.onCommandW = guarded(&BrowserWindowModel::closePageShortcut);
    keys.onCommandBack = onModel([](BrowserViewModel& model) { model.historyNavigator().activeWebViewGoBack(); });
    keys.onCommandForward = guarded(&BrowserWindowModel::forwardShortcut);
    keys.onCommandPeriod = guarded(&BrowserWindowModel::toggleTrough);
    keys.onCommandR = onModel([](BrowserViewModel& model) { model.loader().reloadCurrentPage(); });
    keys.onCommandShiftR = guarded(&BrowserWindowModel::hardReloadShortcut);
    keys.onReanalyzeTopicNaming = guarded(&BrowserWindowModel::reanalyzeTopicNamingShortcut);
    // The hook is looked up when the key is pressed, not when the action is installed, and an
    // unset hook makes the key do nothing.
    keys.onCommandS = [weak = alive_.token(), this] {
        if (!weak.expired() && environment_.saveCurrentPage) environment_.saveCurrentPage();
    };
    keys.onCommandP = [weak = alive_.token(), this] {
        if (!weak.expired()) printCurrentPage();
    };
    keys.onCommandF = guarded(&BrowserWindowModel::findBarShortcut);
    keys.onEscape = [weak = alive_.token(), this] {
        if (!weak.expired()) handleEscape();
    };
    // A model that is gone answers false and so makes no claim on the key.
    keys.wantsEscape = [weak = alive_.token(), this] { return !weak.expired() && wantsEscape(); };
}

void BrowserWindowModel::printCurrentPage() {
    if (environment_.printCurrentPage) environment_.printCurrentPage();
}

void BrowserWindowModel::closePageShortcut() {
    if (state_.isWebViewHidden) return;
    if (environment_.closeCurrentPage) environment_.closeCurrentPage();
}

// The web view's own history comes first. The navigator is asked only when there is no active view
// or that view has no page ahead.
void BrowserWindowModel::forwardShortcut() {
    auto webView = viewModel_.webViewRegistry().getActiveWebView();
    if (webView && webView->canGoForward()) {
        webView->goForward();
        return;
    }
    viewModel_.historyNavigator().activeWebViewGoForward();
}

void BrowserWindowModel::findBarShortcut() {
    if (state_.isWebViewHidden) return;
    setShowingFindBar(!state_.isShowingFindBar);
}

/// The Escape chain: the first step that applies acts. Layers laid over the window
/// close before anything under them, topmost first.
EscapeStep BrowserWindowModel::handleEscape() {
    EscapeStep step = EscapeStep::none;
    // Video fullscreen comes before everything else, and the step is reported even if no hook is
    // there to leave it.
    if (state_.isVideoFullscreen) {
        step = EscapeStep::exitVideoFullscreen;
        if (environment_.exitVideoFullscreen) environment_.exitVideoFullscreen();
    } else if (pendingPrompts.pendingSitePermissionRequest) {
        step = EscapeStep::dismissSitePermission;
        // No answer is given here, so Escape puts the question away without granting or denying
        // it.
        resolveSitePermissionAction(std::nullopt);
    } else {
        // The list is a copy, so closing a layer does not disturb the walk, which goes from the
        // last entry, the topmost, downwards. A layer that dismissOverlay does not close is passed
        // over, and the walk stops after the first that closes: one Escape closes one layer.
        const auto layers = overlayStack();
        for (auto it = layers.rbegin(); it != layers.rend() && step == EscapeStep::none; ++it)
            if (dismissOverlay(it->layer)) step = EscapeStep::closeOverlay;
    }
    if (step != EscapeStep::none) {
        // done
    } else if (state_.isShowingFindBar) {
        step = EscapeStep::closeFindBar;
        setShowingFindBar(false);
    } else if (state_.isMindmapSearching) {
        step = EscapeStep::closeMindmapSearch;
        setMindmapSearching(false);
    } else if (state_.isShowingSettings) {
        // The settings stand in the page's place: a load under way there waits.
        step = EscapeStep::closeSettings;
        closeSettings();
    } else if (viewModel_.isLoadingPage.get()) {
        step = EscapeStep::stopLoading;
        viewModel_.loader().stopLoading();
    } else if (state_.isShowingChatConsole) {
        step = EscapeStep::closeChatConsole;
        closeChatConsole();
    }
    // Reached when nothing applied as well; the step returned is then none.
    notify();
    return step;
}

// Answers whether handleEscape would have something to do, without doing it. A step added to that
// chain needs its condition here too, or the window will not ask for the key.
bool BrowserWindowModel::wantsEscape() const {
    if (state_.isVideoFullscreen || pendingPrompts.pendingSitePermissionRequest) return true;
    // The three layers named here do not claim Escape by themselves, though another layer or one
    // of the conditions below still can.
    for (const auto& entry : overlayStack())
        if (entry.layer != OverlayLayer::organiseProgress &&
            entry.layer != OverlayLayer::migrationWizard && entry.layer != OverlayLayer::migrationPrompt)
            return true;
    return state_.isShowingFindBar || state_.isMindmapSearching || viewModel_.isLoadingPage.get() ||
           state_.isShowingChatConsole || state_.isShowingSettings;
}

// ---- Page viewer title bar -------------------------------------------------------------

std::string BrowserWindowModel::currentPageBarTitle() const {
    // The live title comes first, then the page's stored title, then its host. An empty title
    // counts as missing, and with no node, page or host the bar gets an empty string.
    if (const auto& live = viewModel_.activeLiveTitle.get(); live && !live->empty()) return *live;
    const auto& node = viewModel_.currentSiteNode.get();
    if (!node) return "";
    const auto page = node->lastViewedPage();
    if (!page) return "";
    if (!page->title.empty()) return page->title;
    return page->url.host().value_or("");
}

// Gives the brand colour when there is no node, no graph or no topic holding the node. Otherwise
// the topic's colour is taken from the current map's palette, or from the default palette when no
// map is current.
RgbaColor BrowserWindowModel::titleStripColor() const {
    const auto& node = viewModel_.currentSiteNode.get();
    auto* graph = viewModel_.mindmap();
    if (!node || !graph) return ombrelBrand;
    const auto* branch = graph->topicHolding(node->id);
    if (!branch) return ombrelBrand;
    const auto map = graph->currentMap();
    return branch->color(colors(map ? map->colorPalette : ColorPalette::defaultPalette));
}

}  // namespace ombrel::app
