#include "Platform/PublicAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using namespace ombrel::platform;

TEST(PublicAddress, OnlyAddressesOfThePublicInternetCount) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"0.0.0.0", false},
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"10.1.2.3", false},
        {"100.64.0.1", false},
        {"100.128.0.1", true},
        {"169.254.169.254", false},  // cloud metadata service
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"[::1]", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:93.184.216.34", true},
        {"64:ff9b::a00:1", false},  // NAT64 of 10.0.0.1
        {"2002:c0a8:101::1", false},  // 6to4 of 192.168.1.1
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2606:2800:220:1:248:1893:25c8:1946", true},
        {"example.com", false},  // not a numeric address
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPublicInternetAddress(c.address), c.isPublic) << c.address;

    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.0.7", &v4.sin_addr);
    EXPECT_FALSE(isPublicInternetAddress(reinterpret_cast<const sockaddr*>(&v4)));
    inet_pton(AF_INET, "1.1.1.1", &v4.sin_addr);
    EXPECT_TRUE(isPublicInternetAddress(reinterpret_cast<const sockaddr*>(&v4)));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::1", &v6.sin6_addr);
    EXPECT_FALSE(isPublicInternetAddress(reinterpret_cast<const sockaddr*>(&v6)));

    setLoopbackCountsAsPublicForTesting(true);
    EXPECT_TRUE(isPublicInternetAddress("127.0.0.1"));
    EXPECT_TRUE(isPublicInternetAddress("::1"));
    EXPECT_FALSE(isPublicInternetAddress("10.0.0.1")) << "the test allowance opens loopback alone";
    setLoopbackCountsAsPublicForTesting(false);
    EXPECT_FALSE(isPublicInternetAddress("127.0.0.1"));
}
