/*
 * Turns paths, keys and counts into the short texts of the settings rows, from the arguments alone
 * and without touching the disk or the store.
 */
#include "App/Settings/SettingsRowText.h"

#include "Platform/UnicodeText.h"

namespace ombrel::settings_text {

namespace {

// Stops at one character so that the root stays "/" instead of becoming empty.
std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string displayedPath(const std::filesystem::path& folder, const std::filesystem::path& home) {
    const std::string shown = withoutTrailingSlashes(folder.string());
    const std::string homeText = withoutTrailingSlashes(home.string());
    // With the root as home, nearly every full path would count as lying below it.
    if (homeText.empty() || homeText == "/") return shown;
    if (shown == homeText) return "~";
    // With the home "/home/al", eight characters long, "/home/al/Music" has a slash at index 8 and
    // becomes "~/Music".
    if (shown.size() > homeText.size() && shown.compare(0, homeText.size(), homeText) == 0 &&
        shown[homeText.size()] == '/')
        return "~" + shown.substr(homeText.size());
    return shown;
}

std::string maskedKey(std::string_view key) {
    const std::size_t count = unicode::characterCount(key);
    if (count < 16) return std::string(count, '*');
    // At 16 characters this drops 12 and shows 7 + 4, hiding 5.
    return unicode::prefixCharacters(key, 7) + "..." + unicode::dropCharacters(key, count - 4);
}

std::string neverSaveSummary(std::size_t count) {
    if (count == 0) return "No sites excluded from save prompts";
    return std::to_string(count) + (count == 1 ? " site" : " sites") + " excluded from save prompts";
}

std::string trimmedKey(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace ombrel::settings_text
