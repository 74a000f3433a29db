// What the site permission banner says for each kind of request.

#include "App/SitePermissionPromptCopy.h"

#include <gtest/gtest.h>

using namespace ombrel::app;

// Location and notifications have wording and an icon of their own, while the camera row places
// the capability's name in the question.
TEST(SitePermissionPromptCopy, NamesTheSiteAndWhatItAsksFor) {
    const struct {
        const char* capability;
        SitePermissionPromptCopy copy;
    } cases[] = {
        {"geolocation",
         {"location.fill", "maps.example wants to know your location", "The site is asking for your current location"}},
        {"notifications",
         {"bell.badge", "Allow notifications from maps.example?", "The site wants to show you notifications"}},
        {"camera", {"hand.raised.fill", "Allow maps.example to use camera?", "The site is asking for permission"}},
    };
    // The whole copy is compared at once, so a change to the icon, title or explanation fails the
    // row.
    for (const auto& c : cases) EXPECT_EQ(SitePermissionPromptCopy::forRequest("maps.example", c.capability), c.copy);
}
