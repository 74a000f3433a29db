#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel {

/// The address of one of the program's own documents ("ombrel-doc"): a topic's
/// summary ("topic-summary/<topic id>") or a page an agent wrote ("agent-page/<page id>").
struct OmbrelDocURL {
    enum class Kind { topicSummary, agentPage };
    Kind kind = Kind::topicSummary;
    Uuid id;

    /// The one test of whether an address is one of the program's documents.
    static std::optional<OmbrelDocURL> parse(const Url& url);
    static Url agentPageURL(const Uuid& pageId);
    /// What the site of one of the program's documents is called wherever a website's
    /// name shows ("Ombrel summary", "Ombrel agent page"); none for any other address.
    static std::optional<std::string> siteName(const Url& url);

    bool operator==(const OmbrelDocURL&) const = default;
};

}  // namespace ombrel
