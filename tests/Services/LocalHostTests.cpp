#include "Services/LocalHost.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(LocalHost, ClassifiesLoopbackAndLocalHosts) {
    struct Case {
        const char* host;
        bool loopback;
        bool local;
    };
    const Case cases[] = {
        {"localhost", true, true},        {"LocalHost", true, true},         {"app.localhost", true, true},
        {"localhost.example", false, false}, {"127.0.0.1", true, true},    {"127.9.8.7", true, true},
        {"::1", true, true},              {"[::1]", true, true},             {"0.0.0.0", false, false},
        {"172.16.0.1", false, true},      {"172.31.255.255", false, true},   {"172.15.0.1", false, false},
        {"172.32.0.1", false, false},     {"172.abc.0.1", false, false},     {"172..20.1", false, true},
        {"10.example", false, true},      {"192.168.1.20", false, true},     {"169.254.3.3", false, true},
        {"printer.home", false, true},    {"printer.homes", false, false},   {"NAS.LAN", false, true},
        {"box.internal", false, true},    {"site.test", false, true},        {"mac.local", false, true},
        {"example.com", false, false},    {"172", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalHost::isLoopback(c.host), c.loopback) << c.host;
        EXPECT_EQ(LocalHost::isLocal(c.host), c.local) << c.host;
    }
}

TEST(LocalNetworkAuthorization, TriggersOncePerRunAndAsksNothing) {
    LocalNetworkAuthorization authorization;
    test::LogCapture log;
    authorization.triggerIfNeeded();
    authorization.triggerIfNeeded();
    EXPECT_TRUE(authorization.hasTriggered());
    EXPECT_TRUE(log.lines().empty()) << "there is no permission to ask for here";
}
