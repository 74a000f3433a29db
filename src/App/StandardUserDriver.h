#pragma once

#include "App/UpdateFramework.h"

namespace ombrel::app {

/// The update framework's standard user driver on this platform. The system's
/// package manager installs updates, so there are no windows of its own to show:
/// every stage gets the framework's standard answer (`update::UserDriver`), which
/// declines automatic checks and installation and acknowledges everything else.
class StandardUserDriver final : public update::UserDriver {};

}  // namespace ombrel::app
