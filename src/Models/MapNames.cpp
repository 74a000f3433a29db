/*
 * Cleans, checks and completes map names: problem judges a typed name, while unique makes a free
 * one, and both trim first and share one case-blind comparison.
 */
#include "Models/MapNames.h"

#include "Platform/UnicodeText.h"

namespace ombrel::map_names {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

bool taken(const std::string& name, const std::vector<Map>& maps, std::optional<std::int64_t> exceptId) {
    const std::string folded = unicode::lowercased(name);
    for (const auto& map : maps) {
        // Without this skip, a map being renamed would clash with its own present name.
        if (exceptId && map.id == *exceptId) continue;
        if (unicode::lowercased(map.name) == folded) return true;
    }
    return false;
}

}  // namespace

std::string trimmed(const std::string& name) {
    std::size_t begin = 0;
    // For a name of blanks only, begin runs up to end and the result is empty.
    std::size_t end = name.size();
    while (begin < end && isBlankChar(name[begin])) ++begin;
    while (end > begin && isBlankChar(name[end - 1])) --end;
    return name.substr(begin, end - begin);
}

std::optional<std::string> problem(const std::string& name, const std::vector<Map>& maps,
                                   std::optional<std::int64_t> exceptId) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return std::string("Please enter a map name");
    if (taken(clean, maps, exceptId)) return std::string("A map with this name already exists");
    return std::nullopt;
}

std::string unique(const std::string& base, const std::vector<Map>& maps) {
    std::string clean = trimmed(base);
    if (clean.empty()) clean = "Map";
    if (!taken(clean, maps, std::nullopt)) return clean;
    // The list is finite, so a free number turns up: with "work" and "Work 2" present, "Work"
    // becomes "Work 3".
    for (int n = 2;; ++n) {
        std::string candidate = clean + " " + std::to_string(n);
        if (!taken(candidate, maps, std::nullopt)) return candidate;
    }
}

}  // namespace ombrel::map_names
