#include "Services/KeychainPasswordService.h"

#include "Platform/DefaultsStore.h"
#include "Support/FakeSecretStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(KeychainPasswordService, NamedLoginIdsAreTheirServerAndAccountsSha256) {
    struct Case {
        const char* server;
        const char* account;
        const char* id;
    };
    // The first 16 bytes of SHA-256("<server>|<account>").
    const Case cases[] = {
        {"example.com", "alice", "E7831496-E3E9-DA03-5E3A-3EB883F896A1"},
        {"Example.com", "alice", "BD2CC1A7-5628-11AD-242A-356382EE1371"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeychainPasswordService::deterministicId(c.server, c.account).toString(), c.id) << c.server;
}

TEST(KeychainPasswordService, AnonymousCommentsRoundTrip) {
    const auto comment = KeychainPasswordService::encodeAnonymousComment("ada \"q\"", std::nullopt);
    EXPECT_EQ(comment, R"({"n":"","u":"ada \"q\""})");
    EXPECT_EQ(KeychainPasswordService::decodeAnonymousComment(comment),
              (std::pair<std::string, std::optional<std::string>>{"ada \"q\"", std::nullopt}));
    EXPECT_EQ(KeychainPasswordService::decodeAnonymousComment(R"({"u":"x","n":"note"})").second, "note");
    EXPECT_EQ(KeychainPasswordService::decodeAnonymousComment(R"({"u":1})").first, "");
    EXPECT_EQ(KeychainPasswordService::decodeAnonymousComment("not json").first, "");
    EXPECT_EQ(KeychainPasswordService::decodeAnonymousComment(std::nullopt).first, "");
}

TEST(KeychainPasswordService, LoginsKeepTheirShapesAndAreReplacedOnSave) {
    ombrel::test::TempDir dir;
    platform::DefaultsStore defaults(dir / "defaults.json");
    auto secrets = std::make_shared<ombrel::test::FakeSecretStore>();
    KeychainPasswordService store(secrets, defaults);

    PasswordCredential named;
    named.domain = "example.com";
    named.username = "ada";
    named.password = "first";
    named.notes = "";
    store.save(named);
    named.password = "second";
    store.save(named);
    PasswordCredential anonymous;
    anonymous.domain = "example.com";
    anonymous.password = "anon";
    anonymous.isAnonymous = true;
    store.save(anonymous);

    auto logins = store.fetch("example.com");
    ASSERT_EQ(logins.size(), 2u);
    std::sort(logins.begin(), logins.end(), [](auto& a, auto& b) { return a.isAnonymous < b.isAnonymous; });
    EXPECT_EQ(logins[0].id, KeychainPasswordService::deterministicId("example.com", "ada"));
    EXPECT_EQ(logins[0].password, "");  // lists never carry passwords
    EXPECT_EQ(logins[0].notes, std::nullopt);
    EXPECT_EQ(logins[1].id, anonymous.id);
    EXPECT_TRUE(logins[1].isAnonymous);
    EXPECT_EQ(store.fetchPassword("example.com", "ada"), "second");
    EXPECT_EQ(store.fetchPassword("example.com", anonymous.id.toString()), "anon");
    EXPECT_EQ(store.fetchPassword("example.org", "ada"), std::nullopt);
    EXPECT_TRUE(store.fetch("www.example.com").empty());
    EXPECT_EQ(store.fetchAll().size(), 2u);

    // No password lies anywhere but in the login's own secret.
    for (const auto& [account, secret] : secrets->everything())
        EXPECT_EQ(account.find("second"), std::string::npos) << account;
}
