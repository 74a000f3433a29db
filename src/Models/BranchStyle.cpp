/*
 * Converts branch styles to their raw texts and back through one table, which lists the texts in
 * the enum's order of declaration.
 */
#include "Models/BranchStyle.h"

#include "Platform/RawValueEnum.h"

namespace ombrel {

namespace {
constexpr auto kBranchStyleRawValues = rawValuesInOrder<BranchStyle>("stripy", "furry", "crinkle", "dotty");
}  // namespace

std::string_view rawValue(BranchStyle style) { return kBranchStyleRawValues.raw(style); }

std::optional<BranchStyle> branchStyleFromRaw(std::string_view raw) { return kBranchStyleRawValues.fromRaw(raw); }

}  // namespace ombrel
