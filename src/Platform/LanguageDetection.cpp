/*
 * Reduces texts and locale names to bare language codes, and turns a code into its English name.
 * Detection passes the bytes to CLD2 and trims what it answers; the user's languages come from
 * GLib's locale names and go through languagesFromLocaleNames, which reads no environment itself
 * and so gives the same answer for the same list. Names come from ICU. No function here keeps
 * state between calls.
 */
#include "Platform/LanguageDetection.h"

#include <cld2/public/compact_lang_det.h>
#include <glib.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace ombrel::platform::language_detection {

std::optional<std::string> detect(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // CLD2 takes an int length: a longer text is cut to INT_MAX bytes, where a plain cast could
    // turn negative.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(text.data(), length, /*is_plain_text=*/true, &reliable, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;
    std::string code = CLD2::LanguageCode(language);
    // Keeps the language alone: "zh-Hant" becomes "zh".
    if (const auto dash = code.find('-'); dash != std::string::npos) code.resize(dash);
    if (code.empty() || code == "un" || code == "xx") return std::nullopt;
    return code;
}

std::vector<std::string> languagesFromLocaleNames(const std::vector<std::string>& names) {
    std::vector<std::string> languages;
    for (const auto& name : names) {
        // Without a separator the search gives npos and the whole name stays. The list
        // "de_DE.UTF-8", "de_DE", "de", "C" ends as "de", "en".
        std::string language = name.substr(0, name.find_first_of("_.@"));
        if (language == "C" || language == "POSIX") language = "en";
        std::transform(language.begin(), language.end(), language.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (language.empty()) continue;
        if (std::find(languages.begin(), languages.end(), language) == languages.end()) languages.push_back(language);
    }
    return languages;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> names;
    // GLib owns this null-terminated array, so the names are copied and nothing is freed.
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    return languagesFromLocaleNames(names);
}

std::string displayName(std::string_view code) {
    if (code.empty()) return "Unknown";
    const std::string locale(code.substr(0, 32));
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(locale.c_str(), "en", name, 128, &status);
    // U_USING_DEFAULT_WARNING is how ICU says it found no name and merely echoed the code.
    if (U_FAILURE(status) || length <= 0 || status == U_USING_DEFAULT_WARNING) return locale;
    char utf8[512];
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &written, name, length, &status);
    if (U_FAILURE(status) || written <= 0) return locale;
    std::string result(utf8, static_cast<std::size_t>(written));
    return result;
}

}  // namespace ombrel::platform::language_detection
