#include "Services/AutofillService.h"

namespace ombrel {

AutofillService& AutofillService::shared() {
    static AutofillService service;
    return service;
}

// The credential store arrives with the autofill subsystem; until then there is
// nothing saved to load.
platform::Task<void> AutofillService::preloadCredentials() { co_return; }

}  // namespace ombrel
