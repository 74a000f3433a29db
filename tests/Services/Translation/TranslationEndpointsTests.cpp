#include "Services/Translation/TranslationEndpoints.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::translation;

TEST(TranslationEndpoints, OverrideRules) {
    const auto& defaults = TranslationEndpoints::defaults();
    EXPECT_EQ(defaults.recordsURL.scheme(), "https");
    EXPECT_NE(defaults.recordsURL.path().find("/v1/buckets/main/collections/translations-models/records"),
              std::string::npos);
    EXPECT_EQ(defaults.serverRootURL.path(), "/v1/");
    const std::string records = "https://models.example/records";
    const std::string root = "https://models.example/v1/";
    struct Case {
        const char* name;
        std::optional<std::string> document;
        std::string recordsURL, serverRootURL;
    } cases[] = {
        {"nothing", std::nullopt, defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"zero bytes", "", defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"an array", "[]", defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"a number", "3", defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"malformed", "{\"recordsURL\":", defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"neither key", R"({"other": "https://x.example/"})", defaults.recordsURL.absoluteString(),
         defaults.serverRootURL.absoluteString()},
        {"only records", R"({"recordsURL": ")" + records + "\"}", records, defaults.serverRootURL.absoluteString()},
        {"both", R"({"recordsURL": ")" + records + R"(", "serverRootURL": ")" + root + "\"}", records, root},
        {"HTTPS in capitals", R"({"recordsURL": "HTTPS://models.example/records"})", "HTTPS://models.example/records",
         defaults.serverRootURL.absoluteString()},
        {"plain http refused", R"({"recordsURL": "http://models.example/records"})",
         defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"loopback http refused", R"({"recordsURL": "http://127.0.0.1:8000/records"})",
         defaults.recordsURL.absoluteString(), defaults.serverRootURL.absoluteString()},
        {"a number as root", R"({"serverRootURL": 7})", defaults.recordsURL.absoluteString(),
         defaults.serverRootURL.absoluteString()},
        {"https without a host", R"({"serverRootURL": "https:///v1/"})", defaults.recordsURL.absoluteString(),
         defaults.serverRootURL.absoluteString()},
    };
    for (const auto& c : cases) {
        const auto resolved = TranslationEndpoints::resolve(c.document);
        EXPECT_EQ(resolved.recordsURL.absoluteString(), c.recordsURL) << c.name;
        EXPECT_EQ(resolved.serverRootURL.absoluteString(), c.serverRootURL) << c.name;
    }
    EXPECT_EQ(TranslationEndpoints::resolve(std::nullopt), defaults);
}

TEST(TranslationEndpoints, LoopbackHttpOnlyWithTheTestAllowance) {
    const AddressRule tests{true};
    const auto resolved =
        TranslationEndpoints::resolve(R"({"recordsURL": "http://127.0.0.1:8000/records", "serverRootURL": "http://10.0.0.1/"})",
                                      tests);
    EXPECT_EQ(resolved.recordsURL.absoluteString(), "http://127.0.0.1:8000/records");
    EXPECT_EQ(resolved.serverRootURL, TranslationEndpoints::defaults().serverRootURL) << "only 127.0.0.1";
    EXPECT_FALSE(AddressRule{}.accepts(*Url::parse("http://127.0.0.1/")));
}
