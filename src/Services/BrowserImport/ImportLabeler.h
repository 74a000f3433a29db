#pragma once

// Reading the AI's labelling and grouping answers, and building the plan from them: each
// fine topic (label) becomes a subtopic holding its pages as site nodes by website, under
// the broad topic the grouping put it in; pages left out land in "Miscellaneous". Pure
// functions: nothing here stores, logs or fails.

#include "Models/ImportPlan.h"
#include "Models/ImportedItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::import_labeler {

/// One broad topic of a grouping answer with the fine topics it gathers, in order.
struct Bunch {
    std::string name;
    std::vector<std::string> subtopics;
    bool operator==(const Bunch&) const = default;
};

inline constexpr const char* kMiscellaneousName = "Miscellaneous";
/// The longest label or topic name taken from an answer, in characters.
inline constexpr std::size_t kMaxNameCharacters = 80;

/// The page index → label map of an answer holding {"labels":[{"i":…,"label":…}]} (a
/// later entry for an index wins); none when the first JSON object of the reply is not
/// that shape. Labels and indices are taken as given: the caller checks them.
std::optional<std::map<std::int64_t, std::string>> parseLabels(std::string_view reply);
/// The bunches of an answer holding {"topics":[{"name":…,"subtopics":[…]}]}; none when
/// the first JSON object of the reply is not that shape.
std::optional<std::vector<Bunch>> parseAgglomeration(std::string_view reply);

/// A name given by the AI as one trimmed line of at most `kMaxNameCharacters`; empty
/// when nothing is left.
std::string cleanedName(std::string_view given);

/// The plan: one topic per bunch (a bunch without a usable name takes its first fine
/// topic's, and bunches whose names differ only in letter case are one topic), each
/// fine topic a subtopic of the first bunch that lists it, its pages as site nodes;
/// links without a label or whose label no bunch lists go to "Miscellaneous" (the
/// bunch of that name, in any case, or a new last topic), which is marked unfiled.
ImportPlan buildPlan(const std::vector<ImportedItem>& items, const std::map<std::int64_t, std::string>& labels,
                     const std::vector<Bunch>& bunches, const std::string& mapName);

}  // namespace ombrel::import_labeler
