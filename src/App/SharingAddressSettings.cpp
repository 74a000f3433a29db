/*
 * Holds a fixed table of addresses, each row pairing the texts for one setting with the defaults
 * key under which the sharing code looks it up.
 */
#include "App/SharingAddressSettings.h"

#include "Models/ShareExportState.h"
#include "Sharing/HTMLViewRenderer.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/ShareLinks.h"

namespace ombrel::app::sharing_addresses {

namespace {

// Rows that stop after the key leave `shareService` at its default of false, so only the second is
// marked.
constexpr AddressSetting kSharingAddressSettings[] = {
    {"Share link address", "https://share.ombrel.app", sharing::kShareLinkBaseKey},
    {"Share service address", "https://share.example.com/api", sharing::kShareServiceAddressKey, true},
    {"Publishing service address", "https://publish.example.com/api", sharing::PublishUploader::kServiceAddressKey},
    {"Product site for public pages", "https://example.com", sharing::HTMLViewRenderer::Sites::kProductSiteKey},
    {"Site icon service for public pages", "https://icons.example.com",
     sharing::HTMLViewRenderer::Sites::kFaviconServiceKey},
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run.
std::span<const AddressSetting> all() { return kSharingAddressSettings; }

}  // namespace ombrel::app::sharing_addresses
