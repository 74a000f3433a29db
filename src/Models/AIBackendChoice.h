#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// Which AI backend the program uses: the on-device model, the OpenAI API or the Anthropic API.
enum class AIBackendChoice { appleIntelligence, openai, claude };

inline constexpr RawValueTable<AIBackendChoice, 3> kAIBackendChoices{{{
    {AIBackendChoice::appleIntelligence, "appleIntelligence"},
    {AIBackendChoice::openai, "openai"},
    {AIBackendChoice::claude, "claude"},
}}};

inline constexpr std::string_view aiBackendChoiceRaw(AIBackendChoice v) { return kAIBackendChoices.raw(v); }
inline constexpr std::optional<AIBackendChoice> aiBackendChoiceFromRaw(std::string_view raw) {
    return kAIBackendChoices.fromRaw(raw);
}

}  // namespace ombrel
