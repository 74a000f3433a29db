#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// Which AI backend the program uses: the on-device model, the OpenAI API or the Anthropic API.
enum class AIBackendChoice { onDevice, openai, claude };

/// The stored names; the on-device model's is the one earlier versions wrote.
inline constexpr auto kAIBackendChoices = rawValuesInOrder<AIBackendChoice>("appleIntelligence", "openai", "claude");

inline constexpr RawValueOf<kAIBackendChoices> aiBackendChoiceRaw{};
inline constexpr CaseFromRaw<kAIBackendChoices> aiBackendChoiceFromRaw{};

}  // namespace ombrel
