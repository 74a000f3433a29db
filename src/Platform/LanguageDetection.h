#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The language of a text and the user's own languages, as bare language codes
/// ("de", "fr", "zh"): the script and region are never part of the answer.
namespace ombrel::platform::language_detection {

/// The dominant language of a text (CLD2 over its UTF-8 bytes; bytes past the first
/// invalid sequence are not read); none when the text is empty or no language stands
/// out.
std::optional<std::string> detect(std::string_view text);

/// The user's preferred languages, most preferred first, from the locale environment
/// (`g_get_language_names()`).
std::vector<std::string> preferredLanguages();

/// The rule behind `preferredLanguages()` for a given list of locale names: each name's
/// language part (before "_", "." or "@"), lower-cased, once each in list order; "C"
/// and "POSIX" read as English.
std::vector<std::string> languagesFromLocaleNames(const std::vector<std::string>& names);

/// The English name of a language code ("de" → "German"); the code itself when the
/// platform has no name for it, "Unknown" for an empty code.
std::string displayName(std::string_view code);

}  // namespace ombrel::platform::language_detection
