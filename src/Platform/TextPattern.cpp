/*
 * Compiles the pattern on each call, runs one unanchored search over the text and frees the regex;
 * compile and matching errors both come out as false.
 */
#include "Platform/TextPattern.h"

#include <glib.h>

namespace ombrel::platform {

bool matchesPattern(const std::string& pattern, const std::string& text) {
    GError* error = nullptr;
    GRegex* regex = g_regex_new(pattern.c_str(), G_REGEX_OPTIMIZE, static_cast<GRegexMatchFlags>(0), &error);
    if (!regex) {
        g_clear_error(&error);
        return false;
    }
    // The explicit length carries the search past zero bytes.
    const bool matched = g_regex_match_full(regex, text.c_str(), static_cast<gssize>(text.size()), 0,
                                            static_cast<GRegexMatchFlags>(0), nullptr, &error);
    g_clear_error(&error);
    g_regex_unref(regex);
    return matched;
}

}  // namespace ombrel::platform
