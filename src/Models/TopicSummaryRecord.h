#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>

namespace ombrel {

/// The bookkeeping of one topic's summary: the pinned page that shows it, when it was
/// made and from how many pages, and its last publication. Dates are whole seconds once
/// stored.
struct TopicSummaryRecord {
    Uuid branchId;
    Uuid pageId;
    Date generatedAt;
    std::int64_t sourcePageCount = 0;
    std::optional<Url> publishedURL;
    std::optional<Date> publishedAt;

    /// Published, and generated again after that publication.
    bool hasUnpublishedChanges() const {
        if (!publishedURL) return false;
        if (!publishedAt) return true;
        return generatedAt.unixSeconds() > publishedAt->unixSeconds();
    }
};

}  // namespace ombrel
