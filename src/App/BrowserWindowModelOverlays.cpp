/*
 * Works out which overlays the window shows, how they are stacked and what dismissing one does.
 * overlayStack() builds its list afresh from the window state, the pending prompts, the view model
 * and the two coordinators, so there is no second list to keep in step. An action clears its
 * source and calls notify(), or passes the answer to a coordinator, and the next reading of the
 * stack reflects it. Free functions at the end place the autofill prompt, shorten card numbers and
 * compare hosts.
 */
#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "App/AppNotifications.h"
#include "Models/SettingsManager.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Platform/DefaultsStore.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace ombrel::app {

namespace {

/// A yes to a publish question on show: whoever asked hears the id it was about (the
/// `about` field of the question), and the question goes. False when none was on show.
template <class Question>
bool confirmPublishQuestion(std::optional<Question>& shown, const std::function<void(const Uuid&)>& confirm,
                            Uuid Question::*about) {
    // Works on a copy, so the id passed on stays valid even if the handler changes or clears the
    // question. With no handler set, the question still goes and the result is true.
    const auto question = shown;
    if (!question) return false;
    if (confirm) confirm((*question).*about);
    shown.reset();
    return true;
}

}  // namespace

std::vector<OverlayEntry> BrowserWindowModel::overlayStack() const {
    const auto& s = state_;
    const auto& p = pendingPrompts;
    std::vector<OverlayEntry> layers;
    // Rows may be added in any order across different zIndex values, because the sort at the end
    // arranges them.
    auto add = [&](bool present, OverlayLayer layer, int zIndex) {
        if (present) layers.push_back({layer, zIndex});
    };
    add(s.selectedSiteNode.has_value(), OverlayLayer::pagePicker, 99);
    add(viewModel_.showSearchModal.get(), OverlayLayer::searchModal, 100);
    add(s.showAISetupWizard, OverlayLayer::aiSetupWizard, 102);
    add(s.showMigrationWizard, OverlayLayer::migrationWizard, 101);
    add(p.showShareSheet, OverlayLayer::shareExport, 103);
    add(p.hasPendingImportBundle, OverlayLayer::shareImport, 104);
    add(isShowingMigrationPrompt(), OverlayLayer::migrationPrompt, 101);
    // Needs both the page and its branch; with only one of them the prompt stays away.
    add(s.historicalPromptPage && s.historicalPromptBranch, OverlayLayer::historicalPrompt, 102);
    add(s.showDefaultBrowserPrompt, OverlayLayer::defaultBrowserPrompt, 103);
    add(s.showUpdateAvailablePrompt, OverlayLayer::updateAvailable, 104);
    add(s.showUpToDatePrompt, OverlayLayer::upToDate, 105);
    add(s.showUpdateErrorMessage.has_value(), OverlayLayer::updateError, 106);
    add(p.showAutofillPrompt, OverlayLayer::autofillPrompt, 104);
    add(p.showSaveCredentialPrompt, OverlayLayer::savePasswordBanner, 105);
    add(p.pendingSitePermissionRequest.has_value(), OverlayLayer::sitePermissionBanner, 107);
    add(p.showAddressFormBanner, OverlayLayer::addressFormBanner, 106);
    add(p.showCreditCardFormBanner, OverlayLayer::cardFormBanner, 106);
    add(p.showSaveAddressPrompt && p.hasPendingSaveAddress, OverlayLayer::saveAddressBanner, 106);
    add(p.showSaveCreditCardPrompt && p.pendingSaveCreditCardNumber, OverlayLayer::saveCardBanner, 106);
    add(s.showNewMapModal, OverlayLayer::newMapSheet, 112);
    add(s.showEditMapModal, OverlayLayer::editMapSheet, 112);
    add(chosenMCPPrompt().has_value(), OverlayLayer::mcpPermissionPrompt, 115);
    // This layer is in every stack, so the list is never empty. Code asking whether something
    // covers the window must skip it, as isShowingCardOrSheet() does.
    add(true, OverlayLayer::organiseProgress, 113);
    add(organiseCoordinator_->pending().has_value(), OverlayLayer::organisePreview, 114);
    add(p.pendingSummaryPublish.has_value(), OverlayLayer::summaryPublishConfirm, 115);
    add(p.pendingAgentPagePublish.has_value(), OverlayLayer::agentPagePublishConfirm, 115);
    add(p.topicSummaryError.has_value(), OverlayLayer::publishFailedBanner, 116);
    // Sorted from lowest to highest. The sort is stable, so layers with equal zIndex keep the
    // order of the rows above: at 115 the permission prompt comes first, then the summary
    // question, then the agent page question.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const OverlayEntry& a, const OverlayEntry& b) { return a.zIndex < b.zIndex; });
    return layers;
}

std::optional<MCPPermissionPrompt> BrowserWindowModel::chosenMCPPrompt() const {
    // The application's own agent asks in the chat panel.
    return mcpCoordinator_->cardPrompt();
}

// True means the layer has a dismissal here, even if there was nothing left to dismiss; false
// means it must be closed some other way, as with the share sheet. A new layer falls into the
// default until it gets a case.
bool BrowserWindowModel::dismissOverlay(OverlayLayer layer) {
    switch (layer) {
        case OverlayLayer::pagePicker: dismissPagePickerAction(); return true;
        case OverlayLayer::searchModal: setSearchModalShown(false); return true;
        case OverlayLayer::historicalPrompt: dismissHistoricalPromptAction(); return true;
        case OverlayLayer::defaultBrowserPrompt: dismissDefaultBrowserPromptAction(); return true;
        // dismissUpdateAvailableAction() is not used here, as it also posts the dismissUpdate
        // notification.
        case OverlayLayer::updateAvailable: hideUpdateAvailableAction(); return true;
        case OverlayLayer::upToDate: dismissUpToDateAction(); return true;
        case OverlayLayer::updateError: dismissUpdateErrorAction(); return true;
        case OverlayLayer::newMapSheet: dismissNewMapAction(); return true;
        case OverlayLayer::editMapSheet: dismissEditMapAction(); return true;
        case OverlayLayer::mcpPermissionPrompt:
            // Escape refuses this call only; nothing is remembered.
            if (const auto prompt = chosenMCPPrompt()) resolveMCPPromptAction(prompt->id, MCPPermissionDecision::denyOnce);
            return true;
        // Dismissing the preview counts as rejecting the proposal.
        case OverlayLayer::organisePreview: resolveOrganiseAction(false); return true;
        case OverlayLayer::summaryPublishConfirm: cancelSummaryPublishAction(); return true;
        case OverlayLayer::agentPagePublishConfirm: cancelAgentPagePublishAction(); return true;
        case OverlayLayer::publishFailedBanner: clearTopicSummaryErrorAction(); return true;
        case OverlayLayer::sitePermissionBanner: resolveSitePermissionAction(std::nullopt); return true;
        case OverlayLayer::aiSetupWizard: setUpAILaterAction(); return true;
        default: return false;
    }
}

void BrowserWindowModel::resolveMCPPromptAction(const Uuid& promptId, MCPPermissionDecision decision) {
    mcpCoordinator_->resolve(promptId, decision);
}

void BrowserWindowModel::resolveOrganiseAction(bool apply) {
    organiseCoordinator_->resolve(apply ? OrganiseVerdict::approved : OrganiseVerdict::rejected);
}

void BrowserWindowModel::publishSummaryAction() {
    if (confirmPublishQuestion(pendingPrompts.pendingSummaryPublish, pendingPrompts.confirmPublishTopicSummary,
                               &PendingPromptValues::PendingSummaryPublish::branchId))
        notify();
}

void BrowserWindowModel::cancelSummaryPublishAction() {
    // A cancelled publish has to be dropped in two places: the request held by the view model and
    // the question on show.
    viewModel_.topicUpkeep().summaries().cancelPendingPublish();
    pendingPrompts.pendingSummaryPublish.reset();
    notify();
}

void BrowserWindowModel::publishAgentPageAction() {
    if (confirmPublishQuestion(pendingPrompts.pendingAgentPagePublish, pendingPrompts.confirmPublishAgentPage,
                               &PendingPromptValues::PendingAgentPagePublish::pageId))
        notify();
}

void BrowserWindowModel::cancelAgentPagePublishAction() {
    viewModel_.agentPages().cancelPendingAction();
    pendingPrompts.pendingAgentPagePublish.reset();
    notify();
}

void BrowserWindowModel::clearTopicSummaryErrorAction() {
    pendingPrompts.topicSummaryError.reset();
    notify();
}

void BrowserWindowModel::resolveSitePermissionAction(std::optional<SitePermissionAnswer> answer) {
    // The answer may bring up the next question at once: the banner follows it.
    pendingPrompts.pendingSitePermissionRequest.reset();
    // Calling this before the reset would wipe out a follow-up question stored during the call. An
    // answer of nullopt means the banner was dismissed without a choice.
    if (pendingPrompts.resolveSitePermissionPrompt) pendingPrompts.resolveSitePermissionPrompt(answer);
    notify();
}

void BrowserWindowModel::dismissNewMapAction() {
    state_.showNewMapModal = false;
    notify();
}

void BrowserWindowModel::dismissEditMapAction() {
    state_.showEditMapModal = false;
    notify();
}

void BrowserWindowModel::dismissDefaultBrowserPromptAction() {
    // The choice is stored only if the box was ticked; otherwise the prompt may be offered again.
    if (state_.dontShowDefaultBrowserAgain)
        platform::DefaultsStore::standard().set("SuppressDefaultBrowserPrompt", true);
    state_.showDefaultBrowserPrompt = false;
    state_.defaultBrowserRefusal.reset();
    notify();
    // The next offers come last, when this prompt is already gone from the state and no longer
    // counts as being on show.
    showAISetupWizardInTurn();
    offerMigrationWizardInTurn();
}

bool BrowserWindowModel::isShowingCardOrSheet() const {
    for (const auto& entry : overlayStack())
        if (entry.layer != OverlayLayer::organiseProgress) return true;
    return false;
}

void BrowserWindowModel::proceedWithUpdateAction() {
    state_.showUpdateAvailablePrompt = false;
    notify();
    // Posted after the flag is lowered, so receivers find the prompt already gone.
    platform::NotificationCenter::defaultCenter().post(notifications::proceedWithUpdate);
}

void BrowserWindowModel::dismissUpdateAvailableAction() {
    state_.showUpdateAvailablePrompt = false;
    notify();
    platform::NotificationCenter::defaultCenter().post(notifications::dismissUpdate);
}

void BrowserWindowModel::dismissUpToDateAction() {
    state_.showUpToDatePrompt = false;
    notify();
}

void BrowserWindowModel::dismissUpdateErrorAction() {
    state_.showUpdateErrorMessage.reset();
    notify();
}

void BrowserWindowModel::dismissPagePickerAction() {
    state_.selectedSiteNode.reset();
    notify();
}

// ---- Autofill placement -------------------------------------------------------------------

AutofillPlacement autofillPromptPlacement(const RootRect& field, const RootRect& webViewFrame, double promptHeight,
                                          double areaWidth, double areaHeight) {
    constexpr double gap = 4.0, margin = 8.0, width = 300.0;
    // The field is measured within the web view, so the frame's origin is added to get window
    // positions. The prompt is then kept inside the margins: in an area 1000 wide, x = 750 becomes
    // 1000 - 300 - 8 = 692.
    double x = webViewFrame.minX() + field.minX();
    if (x <= margin) x = margin;
    if (areaWidth - width - margin < x) x = areaWidth - width - margin;
    const double below = webViewFrame.minY() + field.maxY() + gap;
    const double above = webViewFrame.minY() + field.minY() - gap - promptHeight;
    double y;
    // Above is used only if below overflows and above fits. With the frame at 50, a field from 600
    // to 630, a prompt 200 high and an area of 800, below is 684 and would end at 884, past 792,
    // so y becomes 446. If neither fits, it stays below.
    if (above >= margin && areaHeight - margin < below + promptHeight)
        y = above;
    else
        y = below <= margin ? margin : below;
    return {x, y};
}

std::string lastFourDigits(const std::string& cardNumber) {
    std::string digits;
    // Spaces and dashes are dropped, so 12 34-567 yields 4567, and a number with four digits or
    // fewer comes back whole. The unsigned type matters because isdigit is undefined for negative
    // values.
    for (const unsigned char c : cardNumber)
        if (std::isdigit(c)) digits.push_back(static_cast<char>(c));
    return digits.size() <= 4 ? digits : digits.substr(digits.size() - 4);
}

bool autofillTargetMatches(const std::optional<std::string>& pageHost, const std::string& promptDomain) {
    // A missing or empty name matches nothing, so two empty names do not count as the same host.
    if (!pageHost || pageHost->empty() || promptDomain.empty()) return false;
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    return lower(*pageHost) == lower(promptDomain);
}

}  // namespace ombrel::app
