#pragma once

#include "Platform/Task.h"

namespace ombrel {

/// The single front of saved passwords, payment cards and addresses.
class AutofillService {
public:
    static AutofillService& shared();

    /// Loads the saved credentials into the service's caches; never fails (failures
    /// are logged). Started once per launch by the application object.
    platform::Task<void> preloadCredentials();
};

}  // namespace ombrel
