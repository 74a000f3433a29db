#pragma once

#include "Platform/Task.h"

#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class AIBackend;
class ModelResolver;

/// Compares the current backend's model roles with the ids its provider serves now,
/// records or clears substitutes, and returns one notice for the user, or none.
namespace ModelAvailabilityChecker {
/// Never throws. Keeps `backend` alive until it ends.
platform::Task<std::optional<std::string>> reconcile(std::shared_ptr<AIBackend> backend, ModelResolver& resolver);
}  // namespace ModelAvailabilityChecker

}  // namespace ombrel
