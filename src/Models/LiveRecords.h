#pragma once

#include <vector>

namespace ombrel {

/// Copies of the records of `list` not marked deleted (no `deletedAt`), in list order:
/// the live site nodes of a topic, its live subtopics, the live pages of a site node.
template <typename Record>
std::vector<Record> liveRecords(const std::vector<Record>& list) {
    std::vector<Record> out;
    for (const auto& record : list)
        if (!record.deletedAt) out.push_back(record);
    return out;
}

}  // namespace ombrel
