#pragma once

namespace ombrel::chrome::tldr_card {

/// A TL;DR card's text starting with this line means no AI backend is set up; the rest
/// is the message to show.
inline constexpr const char* kSetupMarker = "__OMBREL_NEEDS_AI_SETUP__\n";

}  // namespace ombrel::chrome::tldr_card
