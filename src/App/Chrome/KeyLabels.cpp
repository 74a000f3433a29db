/*
 * Peels the leading bracketed modifiers off into four flags, then names the key that remains. The
 * label is rebuilt from the flags, so neither the order nor the repetition of modifiers in the
 * input shows in the result.
 */
#include "App/Chrome/KeyLabels.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ombrel::chrome::keys {

namespace {

/// The keys whose names are not what a user reads.
constexpr std::pair<std::string_view, std::string_view> kKeyNames[] = {
    {"period", "."},     {"comma", ","},        {"slash", "/"},         {"backslash", "\\"},
    {"plus", "+"},       {"minus", "-"},        {"equal", "="},         {"bracketleft", "["},
    {"bracketright", "]"}, {"semicolon", ";"},  {"apostrophe", "'"},    {"grave", "`"},
    {"space", "Space"},  {"Return", "Enter"},   {"Escape", "Esc"},      {"BackSpace", "Backspace"},
    {"Delete", "Delete"}, {"Page_Up", "Page Up"}, {"Page_Down", "Page Down"},
};

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char may hold.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::string label(std::string_view accelerator) {
    bool control = false, alt = false, shift = false, super = false;
    std::string_view rest = accelerator;
    while (rest.starts_with('<')) {
        const auto end = rest.find('>');
        if (end == std::string_view::npos) return std::string(accelerator);
        // For "<Alt>Left" `end` is 4: the modifier is the 3 characters "Alt", and dropping 5
        // leaves "Left".
        const std::string modifier = lowered(rest.substr(1, end - 1));
        if (modifier == "control" || modifier == "ctrl" || modifier == "primary")
            control = true;
        else if (modifier == "alt" || modifier == "mod1")
            alt = true;
        else if (modifier == "shift")
            shift = true;
        else if (modifier == "super" || modifier == "meta")
            super = true;
        else
            return std::string(accelerator);
        rest.remove_prefix(end + 1);
    }
    // Modifiers with no key after them, or empty input, come back unchanged.
    if (rest.empty()) return std::string(accelerator);
    std::string key(rest);
    // Key names match case-sensitively, unlike modifiers: "Return" becomes "Enter", "return" stays
    // as it is. Longer names without an entry, such as "F5", also pass through.
    const auto named = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                    [&](const auto& entry) { return entry.first == rest; });
    if (named != std::end(kKeyNames))
        key = named->second;
    else if (key.size() == 1)
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    std::string out;
    if (control) out += "Ctrl+";
    if (alt) out += "Alt+";
    if (shift) out += "Shift+";
    if (super) out += "Super+";
    return out + key;
}

}  // namespace ombrel::chrome::keys
