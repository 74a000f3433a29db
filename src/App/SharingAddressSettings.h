#pragma once

#include <span>

namespace ombrel::app::sharing_addresses {

/// One address of the sharing services the settings pane stores as typed (the sharing
/// code checks an address when it uses it).
struct AddressSetting {
    const char* title;
    const char* placeholder;
    /// The defaults key the sharing code reads the address from.
    const char* key;
    /// The share service's address: without it, sharing by link is unavailable.
    bool shareService = false;
};

/// Top to bottom: share links name the first address (https only; anything else keeps the
/// program's own); shares are sent to the second; topic summaries in a share are published
/// to the third first; the public page of a share takes its links and site icons from the
/// last two.
std::span<const AddressSetting> all();

}  // namespace ombrel::app::sharing_addresses
