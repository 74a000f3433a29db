#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// Which AI backend the program uses: the on-device model, the OpenAI API or the Anthropic API.
enum class AIBackendChoice { appleIntelligence, openai, claude };

inline constexpr auto kAIBackendChoices = rawValuesInOrder<AIBackendChoice>("appleIntelligence", "openai", "claude");

inline constexpr RawValueOf<kAIBackendChoices> aiBackendChoiceRaw{};
inline constexpr CaseFromRaw<kAIBackendChoices> aiBackendChoiceFromRaw{};

}  // namespace ombrel
