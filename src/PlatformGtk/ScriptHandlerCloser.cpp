#include "PlatformGtk/ScriptHandlerCloser.h"

#include <webkit/webkit.h>

namespace ombrel::platform::gtk {

bool ScriptHandlerCloser::close(const std::string& name, const std::optional<std::string>& world) {
    if (!closed_.emplace(name, world).second) return false;
    // At once, inside the engine's signal: the engine holds the handler for the length
    // of its own call, and every message the page posts meanwhile would still cross.
    webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str(),
                                                                  world ? world->c_str() : nullptr);
    return true;
}

void ScriptHandlerCloser::reopen() {
    for (const auto& [name, world] : closed_)
        webkit_user_content_manager_register_script_message_handler(content_, name.c_str(),
                                                                    world ? world->c_str() : nullptr);
    forget();
}

void ScriptHandlerCloser::forget() { closed_.clear(); }

}  // namespace ombrel::platform::gtk
