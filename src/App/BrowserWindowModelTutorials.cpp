#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/SettingsManager.h"
#include "ViewModels/Pins/PinKeeper.h"

namespace ombrel::app {

// The one-time hints store their seen flag before anything shows, so a hint cut short
// (the window closed, the app quit) never comes back. The flags of the hints are
// cleared by their dismissals; the callouts fade in and out on screen.

void BrowserWindowModel::observeTutorialTriggers() {
    connections_.push_back(viewModel_.pins().pinCreatedTick.changed().connect([this](int) {
        if (!settings_.hasSeenTroughTutorial.get()) triggerTroughTutorial();
    }));
}

void BrowserWindowModel::triggerTroughTutorial() {
    settings_.hasSeenTroughTutorial = true;
    setPageTroughVisible(true);
    state_.showTroughTutorial = true;
    notify();
    later(kTutorialCalloutDelay, [this] {
        // "Got it" before the bubble arrived ends the hint for good.
        if (!state_.showTroughTutorial) return;
        state_.showTroughCallout = true;
        notify();
    });
}

void BrowserWindowModel::dismissTroughTutorial() {
    if (!state_.showTroughTutorial && !state_.showTroughCallout) return;
    state_.showTroughTutorial = false;
    state_.showTroughCallout = false;
    notify();
}

void BrowserWindowModel::triggerFullscreenArrowTutorial() {
    if (settings_.hasSeenFullscreenSnapTutorial.get()) return;
    settings_.hasSeenFullscreenSnapTutorial = true;
    state_.showFullscreenArrowTutorial = true;
    notify();
    later(kFullscreenTutorialDuration, [this] { dismissFullscreenArrowTutorial(); });
}

void BrowserWindowModel::dismissFullscreenArrowTutorial() { change(state_.showFullscreenArrowTutorial, false); }

void BrowserWindowModel::triggerFullscreenGripTutorial() {
    if (settings_.hasSeenFullscreenGripTutorial.get()) return;
    settings_.hasSeenFullscreenGripTutorial = true;
    state_.showFullscreenGripTutorial = true;
    notify();
    later(kTutorialCalloutDelay, [this] {
        if (!state_.showFullscreenGripTutorial) return;
        state_.showFullscreenGripCallout = true;
        notify();
    });
    later(kFullscreenTutorialDuration, [this] { dismissFullscreenGripTutorial(); });
}

void BrowserWindowModel::dismissFullscreenGripTutorial() {
    if (!state_.showFullscreenGripTutorial && !state_.showFullscreenGripCallout) return;
    state_.showFullscreenGripTutorial = false;
    state_.showFullscreenGripCallout = false;
    notify();
}

namespace {

/// An attention effect's state in the root state: its counter, its flag and its hide.
struct AttentionEffect {
    int& tick;
    bool& shown;
    std::optional<platform::Scheduler::TimerId>& hideTask;
};

/// Shows an effect for `seconds` from now: bumps its counter (a fresh effect), sets its
/// flag and replaces the pending hide, so a new trigger restarts the visible period;
/// `notify` is told now and when it hides (unless the owner of `alive` is gone by then).
void restartEffect(platform::Scheduler& scheduler, AttentionEffect effect, double seconds,
                   const platform::LifetimeGuard::Token& alive, const std::function<void()>& notify) {
    ++effect.tick;
    effect.shown = true;
    if (effect.hideTask) scheduler.cancel(*effect.hideTask);
    effect.hideTask = scheduler.postDelayed(seconds, [effect, alive, notify] {
        if (alive.expired()) return;
        effect.hideTask.reset();
        effect.shown = false;
        notify();
    });
    notify();
}

}  // namespace

void BrowserWindowModel::fireChatRipple() {
    restartEffect(scheduler(), {state_.chatAnimTick, state_.showChatRipple, state_.chatRippleHideTask},
                  kChatRippleDuration, alive_, [this] { notify(); });
}

void BrowserWindowModel::fireChatHalo() {
    restartEffect(scheduler(), {state_.chatHaloTick, state_.showChatHalo, state_.chatHaloHideTask}, kChatHaloDuration,
                  alive_, [this] { notify(); });
}

void BrowserWindowModel::fireDownloadRipple() {
    restartEffect(scheduler(), {state_.downloadAnimTick, state_.showDownloadRipple, state_.downloadRippleHideTask},
                  kDownloadRippleDuration, alive_, [this] { notify(); });
}

void BrowserWindowModel::bumpStackScrollToTop() {
    ++state_.stackScrollToTopVersion;
    notify();
}

void BrowserWindowModel::setChatButtonFrame(const RootRect& frame) { change(state_.chatButtonFrame, frame); }

void BrowserWindowModel::setDownloadButtonFrame(const RootRect& frame) { change(state_.downloadButtonFrame, frame); }

}  // namespace ombrel::app
