/*
 * Queues a job to run once, on a later main loop turn.
 */
#include "Views/AfterClick.h"

#include <glibmm/main.h>

namespace ombrel::views {

void afterClick(std::function<void()> job) {
    Glib::signal_idle().connect_once(std::move(job), Glib::PRIORITY_HIGH_IDLE);
}

}  // namespace ombrel::views
