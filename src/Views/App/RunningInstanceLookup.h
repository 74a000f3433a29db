#pragma once

#include "App/AppDelegate.h"

#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace ombrel::app {

/// The process that owns `busName` on `connection` (the running instance of a unique
/// application): its pid from the bus, its executable from /proc. No value when the
/// bus does not know the name.
std::optional<RunningInstance> findRunningInstance(GDBusConnection* connection, const std::string& busName);

}  // namespace ombrel::app
