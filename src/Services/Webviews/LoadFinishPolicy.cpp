/*
 * Pure decision tables for the end of a load: which case a finished load is, what kind of failure
 * an engine error is, and whether and when a crashed page reloads. Nothing is stored here, so
 * callers bring the facts, including the count of recent crashes. An error first goes through
 * failureKind, whose result then feeds failureTitle and abandonsProbe.
 */
#include "Services/Webviews/LoadFinishPolicy.h"

namespace ombrel::LoadFinishPolicy {

// The first three tests use up every snapshot without an active probe, so the later ones may
// assume there is one. Order settles overlaps: an external-URL probe inside a form chain counts as
// formChainInProbe.
FinishCase finishCase(const FinishSnapshot& s) {
    if (!s.hasActiveProbe && s.isProbeWebView) return FinishCase::cancelledProbe;
    if (!s.hasActiveProbe && s.isInFormChain) return FinishCase::formChainInSettledView;
    if (!s.hasActiveProbe) return FinishCase::ordinaryLoad;
    if (s.isInFormChain) return FinishCase::formChainInProbe;
    if (s.probeIsExternalURL) return FinishCase::externalURLProbe;
    if (s.probeIsNewSearch) return FinishCase::newSearchProbe;
    return FinishCase::childPageProbe;
}

const char* name(FinishCase c) {
    switch (c) {
        case FinishCase::cancelledProbe: return "cancelled probe";
        case FinishCase::formChainInSettledView: return "form chain in a settled web view";
        case FinishCase::ordinaryLoad: return "ordinary load";
        case FinishCase::formChainInProbe: return "form chain in a probe";
        case FinishCase::externalURLProbe: return "external-URL probe";
        case FinishCase::newSearchProbe: return "new-search probe";
        case FinishCase::childPageProbe: return "child-page probe";
    }
    return "";
}

FailureKind failureKind(const platform::WebViewError& error) {
    const std::string& domain = error.domain;
    const int code = error.code;
    // The engine's own domains.
    if (domain == "WebKitPolicyError" && code == 102) return FailureKind::interruptedByDownload;
    if (domain == "WebKitNetworkError" && code == 302) return FailureKind::cancelled;
    // The network stack below the engine (GIO and its resolver and TLS).
    if (domain == "g-resolver-error-quark") return FailureKind::hostNotFound;
    if (domain == "g-tls-error-quark") return FailureKind::secureConnectionFailed;
    if (domain == "g-io-error-quark") {
        switch (code) {
            case 19: return FailureKind::cancelled;           // G_IO_ERROR_CANCELLED
            case 24: return FailureKind::timedOut;            // G_IO_ERROR_TIMED_OUT
            case 28: return FailureKind::hostNotFound;        // G_IO_ERROR_HOST_NOT_FOUND
            case 37:                                          // G_IO_ERROR_HOST_UNREACHABLE
            case 38: return FailureKind::notConnected;        // G_IO_ERROR_NETWORK_UNREACHABLE
            case 39: return FailureKind::cannotConnect;       // G_IO_ERROR_CONNECTION_REFUSED
            default: return FailureKind::other;
        }
    }
    // Asked only after the known domains. An error of g-io-error-quark never gets here, because
    // each branch of its switch returns.
    if (error.isCancellation) return FailureKind::cancelled;
    return FailureKind::other;
}

std::string failureTitle(FailureKind kind) {
    switch (kind) {
        case FailureKind::hostNotFound: return "Website cannot be found";
        case FailureKind::notConnected: return "No internet connection";
        case FailureKind::cannotConnect: return "Cannot connect to website";
        case FailureKind::timedOut: return "Connection timed out";
        case FailureKind::secureConnectionFailed: return "Secure connection failed";
        default: return "Website cannot be reached";
    }
}

bool abandonsProbe(FailureKind kind) {
    return kind != FailureKind::interruptedByDownload && kind != FailureKind::cancelled;
}

// No crash and too many crashes both give none, so the caller has to count the current crash: pass
// 1 for the first. A count of 4 exceeds kMaxCrashReloads and the page stays down.
std::optional<double> crashReloadDelay(int crashesWithinWindow) {
    if (crashesWithinWindow < 1 || crashesWithinWindow > kMaxCrashReloads) return std::nullopt;
    // 0 s, 2 s, 8 s: the first crash reloads at once, later ones back off.
    double delay = 0;
    // Zero needs its own step because multiplying it would keep it at zero. For three crashes the
    // loop runs twice: 0 to 2, then 2 to 8.
    for (int i = 1; i < crashesWithinWindow; ++i) delay = delay == 0 ? 2.0 : delay * 4;
    return delay;
}

}  // namespace ombrel::LoadFinishPolicy
