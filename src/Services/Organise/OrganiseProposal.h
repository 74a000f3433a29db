#pragma once

// An agent's proposal to reorganise the map, as the tool call hands it over: a title, a
// rationale and the edit operations (bulk moves expanded), or the lines that tell the
// agent what is wrong with the call. Also the message that opens an Organise
// conversation confined to one topic.

#include "Models/OrganiseVerdict.h"
#include "Services/BrowserImport/ImportReorganizer.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

/// Why a proposal was refused, one line per problem, addressed to the agent.
struct OrganiseValidationErrors {
    std::vector<std::string> messages;
    bool operator==(const OrganiseValidationErrors&) const = default;
};

struct OrganiseProposal {
    /// Never empty, trimmed.
    std::string title;
    /// As the agent sent it; may be empty.
    std::string rationale;
    /// Never empty, at most `kMaxExpandedOps`.
    std::vector<import_reorganizer::Move> ops;

    bool operator==(const OrganiseProposal&) const = default;

    static constexpr std::size_t kMaxRawOps = 200;
    static constexpr std::size_t kMaxExpandedOps = 500;

    /// Reads the arguments of a `propose_reorganization` call. Every problem is gathered;
    /// nothing throws.
    static std::variant<OrganiseProposal, OrganiseValidationErrors> decode(const std::optional<nlohmann::json>& params);
};

namespace organise_prompt {

/// The user's message that asks the agent to reorganise one topic and nothing else.
std::string reorganiseTopic(const std::string& topicName, const std::string& idPrefix);

}  // namespace organise_prompt

}  // namespace ombrel
