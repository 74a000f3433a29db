#pragma once

// What a finished load means for the web view it happened in, what a failed one
// tells the user, and how often a crashed page is loaded again.

#include "Platform/WebView.h"

#include <optional>
#include <string>

namespace ombrel::LoadFinishPolicy {

/// The seven cases of a finished load, in the order they are tested.
enum class FinishCase {
    cancelledProbe,        // no probe any more, but the view is still a probe view: file nothing
    formChainInSettledView,
    ordinaryLoad,          // a filed page: close the navigation and capture the page
    formChainInProbe,      // wait for 10 s of quiet
    externalURLProbe,      // wait 500 ms, then settle
    newSearchProbe,        // wait 500 ms, then promote
    childPageProbe,        // wait until the page is stable
};

struct FinishSnapshot {
    bool hasActiveProbe = false;
    bool isProbeWebView = false;
    bool isInFormChain = false;
    bool probeIsExternalURL = false;
    bool probeIsNewSearch = false;
};

FinishCase finishCase(const FinishSnapshot& snapshot);
const char* name(FinishCase finishCase);

/// How a failure is to be read.
enum class FailureKind {
    interruptedByDownload,  // the navigation became a download: keep the probe
    cancelled,              // replaced by another navigation: keep the probe
    hostNotFound,
    notConnected,
    cannotConnect,
    timedOut,
    secureConnectionFailed,
    other,
};

/// Reads an engine error (its domain and code) as one of the kinds above.
FailureKind failureKind(const platform::WebViewError& error);

/// The short title shown when a new search fails.
std::string failureTitle(FailureKind kind);

/// Whether a failure abandons the web view's probe and its waiting pin.
bool abandonsProbe(FailureKind kind);

/// Crashed pages are loaded again, but not forever: at most `kMaxReloads` times
/// within `kWindowSeconds`, each after a longer pause. Returns the pause before the
/// next reload, or none when the page is to stay down (the user reloads it).
inline constexpr int kMaxCrashReloads = 3;
inline constexpr double kCrashWindowSeconds = 60.0;
std::optional<double> crashReloadDelay(int crashesWithinWindow);

}  // namespace ombrel::LoadFinishPolicy
