/*
 * Finds the active profile's folder from the text of a profiles.ini file. The text is split into
 * lines and then into sections with lower-cased keys, and the sections are searched in order of
 * authority: an install section's default first, then the profile marked as default, then the
 * first profile listed. The path is only put together from the text and the given root; nothing
 * here looks at the disk.
 */
#include "Services/Import/FirefoxProfilesIni.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ombrel::FirefoxProfilesIni {

namespace {

struct IniSection {
    std::string name;
    std::map<std::string, std::string> kv;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// The line breaks of the file: LF, VT, FF, CR (CR LF is one), NEL, LS and PS.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    auto flush = [&] {
        // Dropping empty lines is what makes CR LF count as one break: the LF finds nothing
        // gathered since the CR.
        if (!current.empty()) lines.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
            continue;
        }
        // These breaks are multi-byte in UTF-8, so the bytes that follow are checked against the
        // end of the text first and then skipped, or they would begin the next line.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            flush();
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            flush();
            i += 2;
            continue;
        }
        current.push_back(text[i]);
    }
    flush();
    return lines;
}

std::string trimmed(std::string_view text) { return unicode::trimSpaceSeparators(text); }

std::vector<IniSection> parse(std::string_view text) {
    std::vector<IniSection> sections;
    for (const auto& raw : splitLines(text)) {
        const std::string line = trimmed(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const auto equals = line.find('=');
        // A pair before the first section header has no section to go to and is dropped.
        if (equals == std::string::npos || sections.empty()) continue;
        // Only the first equals sign splits the line, so Path=a=b stores a=b under path. A key
        // repeated within a section keeps its last value.
        sections.back().kv[lowered(trimmed(std::string_view(line).substr(0, equals)))] =
            trimmed(std::string_view(line).substr(equals + 1));
    }
    return sections;
}

// The key must be given in lower case, as parsing stored it. The pointer refers into the section
// and is valid only while that lives.
const std::string* value(const IniSection& section, const char* key) {
    const auto it = section.kv.find(key);
    return it == section.kv.end() ? nullptr : &it->second;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::optional<std::filesystem::path> activeProfileDirectory(std::string_view iniContents,
                                                            const std::filesystem::path& root) {
    const auto sections = parse(iniContents);
    for (const auto& section : sections) {
        if (!startsWith(lowered(section.name), "install")) continue;
        const auto* chosen = value(section, "default");
        // An install section without a usable default does not end the search; the next one is
        // tried.
        if (!chosen || chosen->empty()) continue;
        if (chosen->front() == '/') return std::filesystem::path(*chosen);
        return root / *chosen;
    }
    std::vector<const IniSection*> profiles;
    for (const auto& section : sections)
        if (startsWith(lowered(section.name), "profile")) profiles.push_back(&section);
    if (profiles.empty()) return std::nullopt;
    const auto marked = std::find_if(profiles.begin(), profiles.end(), [](const IniSection* s) {
        const auto* d = value(*s, "default");
        return d && *d == "1";
    });
    // The list is known not to be empty here, so its first element can stand in when no profile is
    // marked.
    const IniSection& chosen = **(marked != profiles.end() ? marked : profiles.begin());
    const auto* path = value(chosen, "path");
    if (!path || path->empty()) return std::nullopt;
    // A missing IsRelative counts as relative; only an explicit 0 makes the path stand alone. With
    // Path=abc.default and no such key, the result is abc.default under the root.
    const auto* relative = value(chosen, "isrelative");
    if (relative && *relative == "0") return std::filesystem::path(*path);
    return root / *path;
}

}  // namespace ombrel::FirefoxProfilesIni
