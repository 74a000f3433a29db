#include "Models/BranchStyle.h"

namespace ombrel {

std::string_view rawValue(BranchStyle style) {
    switch (style) {
        case BranchStyle::stripy: return "stripy";
        case BranchStyle::furry: return "furry";
        case BranchStyle::crinkle: return "crinkle";
        case BranchStyle::dotty: return "dotty";
    }
    return "stripy";
}

std::optional<BranchStyle> branchStyleFromRaw(std::string_view raw) {
    for (const auto s : kAllBranchStyles)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

}  // namespace ombrel
