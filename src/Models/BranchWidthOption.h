#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// How thick topic branches are drawn.
enum class BranchWidthOption { thin, medium, fat };

inline constexpr auto kBranchWidthOptions = rawValuesInOrder<BranchWidthOption>("thin", "medium", "fat");

inline constexpr RawValueOf<kBranchWidthOptions> branchWidthOptionRaw{};
inline constexpr CaseFromRaw<kBranchWidthOptions> branchWidthOptionFromRaw{};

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
