/*
 * Passes both calls to the shared autofill service's exclusion list, keeping no count or copy
 * here.
 */
#include "App/Settings/NeverSaveSites.h"

#include "Services/AutofillService.h"

namespace ombrel::app::never_save_sites {

std::size_t count() { return AutofillService::shared().exclusions().size(); }

void clear() { AutofillService::shared().clearExclusions(); }

}  // namespace ombrel::app::never_save_sites
