#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ombrel {

/// The texture drawn along a topic's branch.
enum class BranchStyle : int { stripy, furry, crinkle, dotty };

inline constexpr std::array<BranchStyle, 4> kAllBranchStyles = {BranchStyle::stripy, BranchStyle::furry,
                                                                 BranchStyle::crinkle, BranchStyle::dotty};

/// "stripy", "furry", "crinkle" or "dotty".
std::string_view rawValue(BranchStyle style);
/// Matches the raw value exactly (letter case included); no value for any other text.
std::optional<BranchStyle> branchStyleFromRaw(std::string_view raw);

}  // namespace ombrel
