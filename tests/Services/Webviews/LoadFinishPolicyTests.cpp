/*
 * Tests the functions that interpret the end of a page load: which case a finished load falls
 * into, what a load error means, and how long to wait before reloading after a crash. The error
 * path runs in steps, from domain and code to a kind, then from that kind to a title and the
 * choice to drop the probe.
 */
#include "Services/Webviews/LoadFinishPolicy.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::LoadFinishPolicy;

TEST(LoadFinishPolicy, TheFirstMatchingCaseDecides) {
    struct Case {
        FinishSnapshot snapshot;
        FinishCase expected;
    };
    // Several flags are true at once so that the order of the checks shows. With the first flag
    // true, the third wins over the fourth and the fourth over the fifth; with it false, the
    // second wins over the later ones.
    const std::vector<Case> cases = {
        {{false, true, true, true, true}, FinishCase::cancelledProbe},
        {{false, false, true, false, false}, FinishCase::formChainInSettledView},
        {{false, false, false, true, true}, FinishCase::ordinaryLoad},
        {{true, true, true, true, true}, FinishCase::formChainInProbe},
        {{true, false, false, true, true}, FinishCase::externalURLProbe},
        {{true, false, false, false, true}, FinishCase::newSearchProbe},
        {{true, true, false, false, false}, FinishCase::childPageProbe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.expected));
        EXPECT_EQ(finishCase(c.snapshot), c.expected);
    }
}

TEST(LoadFinishPolicy, FailuresReadAsTheirKindAndTitle) {
    struct Case {
        const char* domain;
        int code;
        FailureKind kind;
        const char* title;
        bool abandons;
    };
    // Both domain and code count: WebKitNetworkError 302 is a cancellation and keeps the probe,
    // while 399 of the same domain is an ordinary failure and abandons it.
    const std::vector<Case> cases = {
        {"WebKitPolicyError", 102, FailureKind::interruptedByDownload, "Website cannot be reached", false},
        {"WebKitNetworkError", 302, FailureKind::cancelled, "Website cannot be reached", false},
        {"WebKitNetworkError", 399, FailureKind::other, "Website cannot be reached", true},
        {"g-resolver-error-quark", 0, FailureKind::hostNotFound, "Website cannot be found", true},
        {"g-io-error-quark", 39, FailureKind::cannotConnect, "Cannot connect to website", true},
        {"g-io-error-quark", 24, FailureKind::timedOut, "Connection timed out", true},
        {"g-io-error-quark", 38, FailureKind::notConnected, "No internet connection", true},
        {"g-tls-error-quark", 3, FailureKind::secureConnectionFailed, "Secure connection failed", true},
        {"SomethingElse", 7, FailureKind::other, "Website cannot be reached", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + std::to_string(c.code));
        platform::WebViewError error;
        error.domain = c.domain;
        error.code = c.code;
        const auto kind = failureKind(error);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(failureTitle(kind), c.title);
        EXPECT_EQ(abandonsProbe(kind), c.abandons);
    }
}

TEST(LoadFinishPolicy, ACrashingPageIsReloadedWithBackOffThenLeftAlone) {
    // The argument counts crashes from 1. A delay of 0.0 is a real value, meaning reload at once,
    // whereas an empty result means no reload.
    EXPECT_EQ(crashReloadDelay(1), 0.0);
    EXPECT_EQ(crashReloadDelay(2), 2.0);
    EXPECT_EQ(crashReloadDelay(3), 8.0);
    EXPECT_FALSE(crashReloadDelay(4).has_value());
    EXPECT_FALSE(crashReloadDelay(0).has_value());
}
