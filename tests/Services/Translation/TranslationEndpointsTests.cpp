/*
 * Pins the addresses the translation models are fetched from and the rule that decides which
 * addresses may be fetched at all.
 */
#include "Services/Translation/TranslationEndpoints.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::translation;

TEST(TranslationEndpoints, TheModelServicesPublishedCollection) {
    const auto& defaults = TranslationEndpoints::defaults();
    EXPECT_EQ(defaults.recordsURL.scheme(), "https");
    EXPECT_NE(defaults.recordsURL.path().find("/v1/buckets/main/collections/translations-models/records"),
              std::string::npos);
    EXPECT_EQ(defaults.serverRootURL.path(), "/v1/");
    EXPECT_EQ(defaults.recordsURL.host(), defaults.serverRootURL.host());
}

TEST(TranslationEndpoints, FetchedAddressesAreHttpsWithAHostAndLoopbackHttpOnlyForTests) {
    struct Case {
        const char* address;
        // program is the verdict of a default AddressRule, tests that of AddressRule{true}; the
        // one row where they differ is plain http to 127.0.0.1.
        bool program, tests;
    } cases[] = {
        {"https://models.example/records", true, true},
        {"HTTPS://models.example/records", true, true},
        {"http://models.example/records", false, false},
        {"http://127.0.0.1:8000/records", false, true},
        {"http://10.0.0.1/", false, false},
        {"ftp://models.example/", false, false},
        {"https:///v1/", false, false},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.address);
        // An address that Url::parse refuses counts as not accepted, so the row without a host
        // holds whichever of the two steps turns it down.
        EXPECT_EQ(url && AddressRule{}.accepts(*url), c.program) << c.address;
        EXPECT_EQ(url && AddressRule{true}.accepts(*url), c.tests) << c.address;
    }
}
