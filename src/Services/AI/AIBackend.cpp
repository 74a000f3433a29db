#include "Services/AI/AIBackend.h"

namespace ombrel {

platform::Task<std::vector<std::string>> AIBackend::availableModelIDs() {
    throw AIBackendError::notSupported(name(), "model catalog");
    co_return std::vector<std::string>{};
}

}  // namespace ombrel
