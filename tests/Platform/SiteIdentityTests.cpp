/*
 * Checks how hosts and parsed addresses reduce to the site they belong to, and when two addresses
 * count as one site.
 */
#include <gtest/gtest.h>

#include "Platform/SiteIdentity.h"

using namespace ombrel;

TEST(SiteIdentity, RegistrableDomainsAsATable) {
    struct Case {
        const char* host;
        const char* domain;
    };
    // A suffix such as co.uk or github.io takes one more label to make a site, so news.bbc.co.uk
    // gives bbc.co.uk; a bare suffix stays as it is.
    const Case cases[] = {
        {"www.example.com", "example.com"},
        {"Deep.Sub.Example.COM", "example.com"},
        {"news.bbc.co.uk", "bbc.co.uk"},
        {"bbc.co.uk", "bbc.co.uk"},
        {"alice.github.io", "alice.github.io"},
        {"github.io", "github.io"},
        {"co.uk", "co.uk"},
        {"example.com.", "example.com"},
        {"localhost", "localhost"},
        {"filesystem", "filesystem"},
        {"192.168.1.20", "192.168.1.20"},
        {"[::1]", "::1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SiteIdentity::registrableDomain(c.host), c.domain) << c.host;
}

TEST(SiteIdentity, DomainKeysOfAddresses) {
    EXPECT_EQ(SiteIdentity::domainKey(*Url::parse("https://mail.google.com/x")), "google.com");
    EXPECT_EQ(SiteIdentity::domainKey(*Url::parse("file:///tmp/a.html")), "filesystem");
    EXPECT_EQ(SiteIdentity::domainKey(*Url::parse("about:blank")), "");
    // The scheme plays no part: https and http both reduce to bbc.co.uk.
    EXPECT_TRUE(SiteIdentity::isSameSite(*Url::parse("https://a.bbc.co.uk/"), *Url::parse("http://www.bbc.co.uk/x")));
    EXPECT_FALSE(SiteIdentity::isSameSite(*Url::parse("https://a.github.io/"), *Url::parse("https://b.github.io/")));
    // Equal keys are not enough: about:blank has an empty key, so it is not the same site even as
    // itself.
    EXPECT_FALSE(SiteIdentity::isSameSite(*Url::parse("about:blank"), *Url::parse("about:blank")));
    EXPECT_TRUE(SiteIdentity::isIpAddress("10.0.0.1"));
    EXPECT_TRUE(SiteIdentity::isIpAddress("::1"));
    EXPECT_FALSE(SiteIdentity::isIpAddress("example.com"));
}
