#include "App/Settings/SitePermissionList.h"

#include "Platform/DefaultsStore.h"
#include "Services/SitePermissionStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;
using Capability = app::SitePermissionList::Capability;
using PermissionLine = app::SitePermissionList::Line;

// Each capability's list shows the answers of that capability alone, by domain, and its
// Remove forgets the one site's answer for that capability: the other capability's answer
// for the same site stays, so the site is asked again only for what was removed.
TEST(SitePermissionList, ListsOneCapabilitysAnswersAndRemovesOnlyThatAnswer) {
    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    SitePermissionStore store(defaults);
    store.set(SitePermissionDecision::granted, "maps.example", SitePermissionCapability::geolocation());
    store.set(SitePermissionDecision::denied, "ads.example", SitePermissionCapability::geolocation());
    store.set(SitePermissionDecision::granted, "maps.example", SitePermissionCapability::notifications());

    app::SitePermissionList location(&store, Capability::geolocation);
    app::SitePermissionList notifications(&store, Capability::notifications);
    EXPECT_EQ(location.all(), (std::vector<PermissionLine>{{"ads.example", false}, {"maps.example", true}}));
    EXPECT_EQ(notifications.all(), (std::vector<PermissionLine>{{"maps.example", true}}));

    location.remove("maps.example");
    EXPECT_EQ(location.all(), (std::vector<PermissionLine>{{"ads.example", false}}));
    EXPECT_EQ(store.decision("maps.example", SitePermissionCapability::geolocation()), std::nullopt);
    EXPECT_EQ(store.decision("maps.example", SitePermissionCapability::notifications()),
              SitePermissionDecision::granted);
}
