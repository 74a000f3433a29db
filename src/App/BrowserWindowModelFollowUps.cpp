#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/SettingsManager.h"
#include "Services/Downloads/DownloadsManager.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Translation/PageTranslationDriver.h"

namespace ombrel::app {

namespace {
constexpr double kTranslateNoticeSeconds = 3.0;
}  // namespace

/// The root view follows the downloads, the chat's arrivals and suggestions, the live
/// pins and translation. Each source's value at subscription is taken as seen: only a
/// later change acts.
void BrowserWindowModel::observeFollowUps() {
    auto& downloads = DownloadsManager::shared();
    seenDownloadStartedTick_ = downloads.downloadStartedTick.get();
    connections_.push_back(downloads.downloadStartedTick.changed().connect([this](int tick) {
        if (tick == seenDownloadStartedTick_) return;
        seenDownloadStartedTick_ = tick;
        fireDownloadRipple();
    }));
    seenChatArrivalTick_ = agentChatModel.unreadArrivalTick.get();
    connections_.push_back(agentChatModel.unreadArrivalTick.changed().connect([this](int tick) {
        if (tick == seenChatArrivalTick_) return;
        seenChatArrivalTick_ = tick;
        fireChatRipple();
    }));
    connections_.push_back(
        suggestionCoordinator.chatBatchLanded.connect([this](const Uuid& branchId) { onChatBatchLanded(branchId); }));
    // The view model's requests to bring a pin into sight (a link opened in the
    // background, or one that already is a pin) reach the trough.
    connections_.push_back(viewModel_.pins().pinRevealRequest.changed().connect(
        [this](const std::optional<PinKeeper::PinRevealRequest>& request) {
            if (request) livePins.pinRevealRequest = LivePinsSeam::PinRevealRequest{request->pageId, request->tick};
        }));
    seenPinRevealRequest_ = livePins.pinRevealRequest.get();
    connections_.push_back(livePins.pinRevealRequest.changed().connect(
        [this](const std::optional<LivePinsSeam::PinRevealRequest>& request) { onPinRevealRequest(request); }));
    connections_.push_back(
        translation.translatePairUnsupported.changed().connect([this](bool on) { onTranslatePairUnsupported(on); }));
    // A translation that could not be made tells the user why, in the same notice.
    connections_.push_back(viewModel_.translation().failureNotice.changed().connect(
        [this](const std::optional<std::string>& notice) {
            if (!notice) return;
            state_.translateNoticeText = *notice;
            translation.translatePairUnsupported = true;
        }));
    connections_.push_back(viewModel_.translation().modelDownload.changed().connect(
        [this](const std::optional<ModelDownload>& download) {
            std::optional<std::string> text;
            if (download) text = download->text();
            if (text == state_.translateDownloadText) return;
            state_.translateDownloadText = std::move(text);
            notify();
        }));
}

void BrowserWindowModel::connectChatSuggestions() {
    auto& suggestions = viewModel_.suggestions();
    suggestionCoordinator.currentChatSuggestionBranch = [&suggestions] {
        return suggestions.currentChatSuggestionBranch();
    };
    suggestionCoordinator.hasUnseenChatSuggestions = [&suggestions](const Uuid& branchId) {
        return suggestions.hasUnseenChatSuggestions(branchId);
    };
    // A batch lands once its pills are in memory, so the unseen mark already counts them.
    connections_.push_back(suggestions.chatBatchLanded.connect(
        [this](const Uuid& branchId) { suggestionCoordinator.chatBatchLanded.emit(branchId); }));
}

void BrowserWindowModel::hideChatHalo() {
    if (!state_.showChatHalo) return;
    if (state_.chatHaloHideTask) scheduler().cancel(*state_.chatHaloHideTask);
    state_.chatHaloHideTask.reset();
    state_.showChatHalo = false;
}

void BrowserWindowModel::onChatBatchLanded(const Uuid& branchId) {
    const auto shown = suggestionCoordinator.currentChatSuggestionBranch
                           ? suggestionCoordinator.currentChatSuggestionBranch()
                           : std::nullopt;
    if (shown == branchId) fireChatHalo();
}

void BrowserWindowModel::onPinRevealRequest(const std::optional<LivePinsSeam::PinRevealRequest>& request) {
    if (request == seenPinRevealRequest_) return;
    seenPinRevealRequest_ = request;
    if (!request) return;
    if (!state_.isPageTroughVisible) setPageTroughVisible(true);
    triggerScrollToSiteNode(request->pageId, std::nullopt);
}

void BrowserWindowModel::onTranslatePairUnsupported(bool unsupported) {
    if (!unsupported) return;
    translation.translatePairUnsupported = false;
    state_.showTranslateUnsupportedNotice = true;
    notify();
    // A second notice within the 3 s does not extend the first one's time.
    later(kTranslateNoticeSeconds, [this] {
        state_.showTranslateUnsupportedNotice = false;
        notify();
    });
}

void BrowserWindowModel::hardReloadShortcut() { viewModel_.loader().hardReloadCurrentPage(); }

void BrowserWindowModel::reanalyzeTopicNamingShortcut() {
    if (topicNaming.reanalyzeCurrentTopicNaming) topicNaming.reanalyzeCurrentTopicNaming();
}

}  // namespace ombrel::app
