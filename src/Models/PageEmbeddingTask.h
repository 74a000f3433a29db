#pragma once

#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel {

/// A live page still to embed: the work item of the embedding back-fill.
struct PageEmbeddingTask {
    Uuid pageId;
    std::string title;
    std::optional<std::string> description;
    Uuid branchId;  // the topic that owns the page's site node
    std::string url;  // the page's address as stored

    bool operator==(const PageEmbeddingTask&) const = default;
};

}  // namespace ombrel
