#include "App/SharingAddressSettings.h"

#include "Models/ShareExportState.h"
#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/ShareLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::test {
namespace {

// The settings pane's sharing addresses are stored under the keys the sharing code reads,
// in the order shown, and only the share service's row is marked as such.
TEST(SharingAddressSettings, EachAddressIsStoredUnderTheKeyTheSharingCodeReads) {
    const std::vector<std::string> expected = {
        sharing::kShareLinkBaseKey,
        sharing::kShareServiceAddressKey,
        sharing::PublishUploader::kServiceAddressKey,
        sharing::HTMLViewRenderer::Sites::kProductSiteKey,
        sharing::HTMLViewRenderer::Sites::kFaviconServiceKey,
    };
    std::vector<std::string> keys;
    std::vector<std::string> shareServices;
    for (const auto& address : app::sharing_addresses::all()) {
        keys.emplace_back(address.key);
        EXPECT_FALSE(std::string(address.title).empty());
        EXPECT_EQ(std::string(address.placeholder).rfind("https://", 0), 0u) << address.title;
        if (address.shareService) shareServices.emplace_back(address.key);
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(shareServices, std::vector<std::string>{sharing::kShareServiceAddressKey});
}

}  // namespace
}  // namespace ombrel::test
