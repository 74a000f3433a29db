/*
 * Keeps the state behind the window's prompts: the historical prompt's flags, the autofill
 * banners, the default browser offer, the update notice and the migration retry. Autofill state is
 * copied into pendingPrompts, while most of the other answers go to state_, and notify() follows
 * so that the views pick the change up. The default browser offer runs first in a chain: when it
 * is not made, the AI setup and migration wizards get their turn. A migration retry hands its copy
 * job to a background runner and comes back through a callback that first checks that the model
 * still exists.
 */
#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "App/SandboxMigration.h"
#include "Platform/ColorPalette.h"
#include "Models/GraphContents.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SerialWorker.h"
#include "Services/AutofillCoordinator.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrel::app {

using platform::logLine;

// The prompt holds copies of a branch and node taken from a past date, so their present state is
// looked up in the graph by id.
BrowserWindowModel::HistoricalPromptFlags BrowserWindowModel::historicalPromptFlags() const {
    HistoricalPromptFlags flags;
    const auto& page = state_.historicalPromptPage;
    const auto& branch = state_.historicalPromptBranch;
    auto* graph = viewModel_.mindmapContents();
    // An incomplete prompt, a missing graph or a branch the graph no longer holds gives the
    // default flags.
    if (!page || !branch || !graph) return flags;
    const auto& all = graph->branches();
    const auto live = std::find_if(all.begin(), all.end(), [&](const Branch& b) { return b.id == branch->id; });
    if (live == all.end()) return flags;
    flags.isBranchDeleted = live->deletedAt.has_value();
    // The node must still be listed under its branch and carry a deletion date; one that is not
    // listed there does not count as deleted.
    flags.isSiteNodeDeleted = std::any_of(live->siteNodes.begin(), live->siteNodes.end(), [&](const SiteNode& node) {
        return node.id == page->id && node.deletedAt.has_value();
    });
    return flags;
}

// Falls back to the default palette when there is no graph or no current map.
std::vector<RgbaColor> BrowserWindowModel::currentPalette() const {
    auto* graph = viewModel_.mindmapContents();
    const auto map = graph ? graph->currentMap() : std::nullopt;
    return colors(map ? map->colorPalette : ColorPalette::defaultPalette);
}

// ---- Autofill -----------------------------------------------------------------------------

void BrowserWindowModel::followAutofill(const AutofillState& a) {
    auto& p = pendingPrompts;
    p.showAutofillPrompt = a.showAutofillPrompt;
    p.autofillDomain = a.autofillDomain;
    p.showSaveCredentialPrompt = a.showSaveCredentialPrompt;
    p.showAddressFormBanner = a.showAddressFormBanner;
    p.showCreditCardFormBanner = a.showCreditCardFormBanner;
    p.showSaveAddressPrompt = a.showSaveAddressPrompt;
    // Only the fact that an address is waiting is passed on, not the address itself.
    p.hasPendingSaveAddress = a.pendingSaveAddress.has_value();
    p.showSaveCreditCardPrompt = a.showSaveCreditCardPrompt;
    // The window's state keeps no more of a card than its last four digits.
    p.pendingSaveCreditCardNumber =
        a.pendingSaveCreditCard ? std::optional<std::string>(a.pendingSaveCreditCard->lastFour()) : std::nullopt;
    notify();
}

// ---- Default browser --------------------------------------------------------------------

void BrowserWindowModel::scheduleDefaultBrowserOffer(std::function<bool()> shouldOffer) {
    // Stays raised for the half second before the question is settled, and is lowered whichever
    // way it goes.
    defaultBrowserOfferPending_ = true;
    later(0.5, [this, shouldOffer = std::move(shouldOffer)] {
        defaultBrowserOfferPending_ = false;
        // An empty callback counts as a no. Both wizards get their turn only here, not when the
        // offer is shown.
        if (!shouldOffer || !shouldOffer()) {
            showAISetupWizardInTurn();
            offerMigrationWizardInTurn();
            return;
        }
        logLine("🧭 Offering to make Ombrel the default browser");
        state_.showDefaultBrowserPrompt = true;
        notify();
    });
}

void BrowserWindowModel::setDontShowDefaultBrowserAgain(bool dontShow) {
    change(state_.dontShowDefaultBrowserAgain, dontShow);
}

void BrowserWindowModel::acceptDefaultBrowserAction(const std::function<DefaultBrowserOutcome()>& makeDefault) {
    // Without a callback, an outcome naming http and https stands in for its answer and goes
    // through the same accepted() test.
    const auto outcome = makeDefault ? makeDefault() : DefaultBrowserOutcome{{"http", "https"}};
    if (!outcome.accepted()) {
        // The card stays, saying so: the user can try again or close it.
        state_.defaultBrowserRefusal = defaultBrowserRefusalMessage(outcome);
        notify();
        return;
    }
    dismissDefaultBrowserPromptAction();
}

// ---- Updates ------------------------------------------------------------------------------

void BrowserWindowModel::hideUpdateAvailableAction() {
    state_.showUpdateAvailablePrompt = false;
    notify();
}

// ---- Migration prompt ---------------------------------------------------------------------

bool BrowserWindowModel::isShowingMigrationPrompt() const {
    // Two flags can raise this prompt, which is why both the retry and the skip clear the pair.
    return viewModel_.showMigrationPrompt.get() || pendingPrompts.showMigrationPrompt;
}

void BrowserWindowModel::retryMigrationAction() {
    // One retry at a time, and only while the prompt is up; a second click during the copy does
    // nothing.
    if (state_.isRetryingMigration || !isShowingMigrationPrompt()) return;
    state_.isRetryingMigration = true;
    state_.migrationRetryMessage.reset();
    notify();
    auto copy = migrationHooks.copyForRelaunch;
    // The default job holds its own copy of the paths and no pointer to the model, so it can run
    // after the window has closed.
    if (!copy) copy = [paths = viewModel_.sandboxPaths()] { return SandboxMigration::stageForRelaunch(paths); };
    auto done = [this, weak = alive_.token()](SandboxCopyResult result) {
        // With the token expired the model is gone, and nothing reached through `this` may be
        // touched.
        if (weak.expired()) return;
        // Lowered for every outcome, so that after a refusal or failure the user can try again.
        state_.isRetryingMigration = false;
        // Only a successful copy closes the prompt and returns. The other outcomes set a message
        // and go on to the shared log line and notify() below, with the prompt still up.
        switch (result.outcome) {
            case SandboxCopyOutcome::copied:
                logLine("📦 Retry copied the old data; restarting to load it");
                viewModel_.showMigrationPrompt = false;
                pendingPrompts.showMigrationPrompt = false;
                notify();
                if (migrationHooks.announceRestart)
                    migrationHooks.announceRestart();
                else
                    tell("Migration Complete", "Your data has been copied. Restart Ombrel to load your mindmaps.");
                return;
            case SandboxCopyOutcome::accessDenied:
                state_.migrationRetryMessage = "Ombrel still may not read the old data.";
                break;
            case SandboxCopyOutcome::nothingToCopy:
                state_.migrationRetryMessage = "There is no old data to copy any more.";
                break;
            case SandboxCopyOutcome::failed:
                state_.migrationRetryMessage = "Copying the old data failed: " + result.detail;
                break;
        }
        logLine("📦 Retry did not copy the old data");
        notify();
    };
    if (migrationHooks.runInBackground) {
        migrationHooks.runInBackground(std::move(copy), std::move(done));
        return;
    }
    // Created on first use and shared by every window's model, as it is a function-local static.
    static platform::SerialWorker worker("migration");
    worker.submit<SandboxCopyResult>(std::move(copy), std::move(done));
}

// Copies nothing, yet stores the data as migrated in the standard defaults.
void BrowserWindowModel::skipMigrationAction() {
    viewModel_.showMigrationPrompt = false;
    pendingPrompts.showMigrationPrompt = false;
    state_.migrationRetryMessage.reset();
    notify();
    platform::DefaultsStore::standard().set("sandbox.dataMigrated", true);
}

}  // namespace ombrel::app
