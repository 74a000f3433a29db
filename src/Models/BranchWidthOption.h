#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// How thick topic branches are drawn.
enum class BranchWidthOption { thin, medium, fat };

inline constexpr RawValueTable<BranchWidthOption, 3> kBranchWidthOptions{{{
    {BranchWidthOption::thin, "thin"},
    {BranchWidthOption::medium, "medium"},
    {BranchWidthOption::fat, "fat"},
}}};

inline constexpr std::string_view branchWidthOptionRaw(BranchWidthOption v) { return kBranchWidthOptions.raw(v); }
inline constexpr std::optional<BranchWidthOption> branchWidthOptionFromRaw(std::string_view raw) {
    return kBranchWidthOptions.fromRaw(raw);
}

/// The factor by which the canvas scales the drawn width of topic branches.
inline constexpr double branchWidthMultiplier(BranchWidthOption v) {
    switch (v) {
        case BranchWidthOption::thin: return 0.6;
        case BranchWidthOption::medium: return 1.33;
        case BranchWidthOption::fat: return 2.0;
    }
    return 1.33;
}

}  // namespace ombrel
