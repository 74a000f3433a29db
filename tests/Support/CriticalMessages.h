/*
 * Gathers the text of critical messages logged in four GLib and GTK domains between construction
 * and destruction, so a test can look at the list afterwards.
 */
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace ombrel::test {

/// Counts the toolkit's and GLib's critical messages while it lives.
class CriticalMessages {
public:
    CriticalMessages() {
        for (const char* domain : kDomains)
            handlers_.push_back(g_log_set_handler(
                domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                &CriticalMessages::count, this));
    }
    ~CriticalMessages() {
        // An id is valid only with the domain it was registered for, so both arrays share one
        // order: handlers_[2] belongs to "Gtk".
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    static void count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<CriticalMessages*>(self)->messages_.push_back(std::string(domain ? domain : "") + ": " +
                                                                  (message ? message : ""));
    }
    static constexpr const char* kDomains[] = {"GLib-GObject", "GLib", "Gtk", "GLib-GIO"};
    std::vector<guint> handlers_;
    std::vector<std::string> messages_;
};

}  // namespace ombrel::test
