#pragma once

#include <functional>

namespace ombrel::views {

/// Runs `job` once the handler that asked has returned (a button's click, a menu's
/// choice): the widget that asked may be taken down by it. It runs ahead of drawing, so
/// an answer is never held back while something animates on a display too slow to
/// keep up (where a frame is due at every turn of the main loop).
void afterClick(std::function<void()> job);

}  // namespace ombrel::views
