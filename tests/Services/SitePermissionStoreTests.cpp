// The per-site decisions kept in the user defaults: how a site is keyed, what is
// listed and removed, and what happens to an entry the store cannot read.

#include "Services/SitePermissionStore.h"

#include "Platform/DefaultsStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

// The order of the members matters: the defaults file lies in dir, and store works on defaults, so
// each is built after what it needs and destroyed before it. Googletest makes a new object for
// each test, so no decision carries over.
class SitePermissionStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    platform::DefaultsStore defaults{dir.path() / "defaults.json"};
    SitePermissionStore store{defaults};
    const SitePermissionCapability geo = SitePermissionCapability::geolocation();
    const SitePermissionCapability notify = SitePermissionCapability::notifications();
};

}  // namespace

TEST(SitePermissionStoreDomains, AreLowerCasedWithOneLeadingWwwDropped) {
    const struct {
        const char* given;
        const char* keyed;
    } cases[] = {
        {"Example.COM", "example.com"},
        {"WWW.Example.com", "example.com"},
        {"www.www.example.com", "www.example.com"},
        {"shop.www.example.com", "shop.www.example.com"},
        {"www.", ""},
        {"", ""},
        {"wwwexample.com", "wwwexample.com"},
    };
    for (const auto& c : cases) EXPECT_EQ(SitePermissionStore::normalizedDomain(c.given), c.keyed) << c.given;
}

// Setting, looking up and removing key the domain in the same way, so the three spellings of
// maps.example meet in one entry. The list is ordered by domain, not by time: alpha.example was
// set second and comes first.
TEST_F(SitePermissionStoreTest, FindsListsAndRemovesADomainUnderItsKeyedForm) {
    store.set(SitePermissionDecision::granted, "WWW.Maps.Example", geo);
    store.set(SitePermissionDecision::denied, "alpha.example", geo);
    EXPECT_EQ(store.decision("maps.example", geo), SitePermissionDecision::granted);
    EXPECT_EQ(store.decision("www.MAPS.example", geo), SitePermissionDecision::granted);
    EXPECT_EQ(store.decision("maps.example", notify), std::nullopt) << "another capability";
    EXPECT_EQ(store.all(geo), (std::vector<SitePermissionStore::Entry>{{"alpha.example", SitePermissionDecision::denied},
                                                                       {"maps.example", SitePermissionDecision::granted}}));
    EXPECT_TRUE(store.all(notify).empty());

    store.remove("Www.maps.example", geo);
    store.remove("alpha.example", geo);
    EXPECT_TRUE(store.all(geo).empty());
    // The capability stays, with no domain in it.
    EXPECT_EQ(*defaults.value(SitePermissionStore::kStorageKey), nlohmann::json::parse(R"({"geolocation":{}})"));
}

// The decisions the user made before must survive an entry the store cannot read: the
// next decision does not write over them with an empty set.
TEST_F(SitePermissionStoreTest, AnUnreadableEntryIsKeptAsideNotOverwrittenByTheNextDecision) {
    // The fault lies at three depths: the outer type, one answer inside a proper object, and the
    // text of a string that breaks off before the JSON is complete.
    const struct {
        const char* name;
        nlohmann::json stored;
    } cases[] = {
        {"not an object", nlohmann::json::array({1, 2})},
        {"a domain whose answer is not a word", nlohmann::json::parse(R"({"geolocation":{"a.example":7}})")},
        {"text that is not JSON", nlohmann::json("{\"geolocation\": {")},
    };
    for (const auto& c : cases) {
        // Clears what the round before put aside, so the check below sees this round's value.
        defaults.remove(SitePermissionStore::kUnreadableKey);
        defaults.set(SitePermissionStore::kStorageKey, c.stored);
        // Reading reports no decision rather than an error, even in the second case, where
        // a.example is present with the value 7.
        EXPECT_EQ(store.decision("a.example", geo), std::nullopt) << c.name;
        EXPECT_TRUE(store.storedEntryUnreadable()) << c.name;

        // This write is what moves the old value: it ends up unchanged under kUnreadableKey, and
        // the main entry becomes readable again with the new decision in it.
        store.set(SitePermissionDecision::granted, "b.example", notify);
        EXPECT_EQ(defaults.value(SitePermissionStore::kUnreadableKey), c.stored) << c.name << ": kept aside";
        EXPECT_EQ(store.decision("b.example", notify), SitePermissionDecision::granted) << c.name;
        EXPECT_FALSE(store.storedEntryUnreadable()) << c.name;
    }
}

TEST_F(SitePermissionStoreTest, ReadsDecisionsWrittenAsJsonText) {
    // json(text) makes a JSON string and does not parse it, unlike json::parse, so the store has
    // to unpack the object from the text itself.
    defaults.set(SitePermissionStore::kStorageKey, nlohmann::json(R"({"notifications":{"news.example":"granted"}})"));
    EXPECT_EQ(store.decision("news.example", notify), SitePermissionDecision::granted);
    EXPECT_FALSE(store.storedEntryUnreadable());
}
