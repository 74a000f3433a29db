/*
 * Lists and removes the stored site decisions for one capability, fixed when the list is made.
 * Lines are copies, so after a removal `all` must be called again.
 */
#include "App/Settings/SitePermissionList.h"

#include "Services/SitePermissionStore.h"

namespace ombrel::app {
namespace {

SitePermissionCapability storedCapability(SitePermissionList::Capability capability) {
    return capability == SitePermissionList::Capability::notifications ? SitePermissionCapability::notifications()
                                                                       : SitePermissionCapability::geolocation();
}

}  // namespace

// A null `store` selects the shared one; a store passed in is held by reference and must outlive
// the list.
SitePermissionList::SitePermissionList(SitePermissionStore* store, Capability capability)
    : store_(store ? *store : SitePermissionStore::shared()), capability_(capability) {}

std::vector<SitePermissionList::Line> SitePermissionList::all() const {
    std::vector<Line> lines;
    for (const auto& entry : store_.all(storedCapability(capability_)))
        lines.push_back({entry.domain, entry.decision == SitePermissionDecision::granted});
    return lines;
}

void SitePermissionList::remove(const std::string& domain) { store_.remove(domain, storedCapability(capability_)); }

}  // namespace ombrel::app
