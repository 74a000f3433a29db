#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel::search {

/// One topic related to the typed text, as the related-topic lookup answers it.
struct SemanticMatch {
    Uuid branchId;
    std::string branchName;
    std::string reason;
};

/// A suggested next site of a topic, as the suggestion engine serves it.
struct SuggestedSite {
    Url url;
    std::string title;
    std::string reason;
    std::optional<std::string> heroURL;
    std::string rationale;
    std::optional<Uuid> designatedSubtopicId;
};

}  // namespace ombrel::search
