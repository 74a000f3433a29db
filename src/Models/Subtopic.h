#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Models/JsonCoding.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// A named group of site nodes inside a topic. Subtopics nest through `parentId`; a
/// site node belongs to one through its own `subtopicId`.
struct Subtopic {
    Uuid id;
    std::string name;
    std::optional<Uuid> parentId;
    Date createdAt;
    std::optional<Date> deletedAt;
    bool isCollapsed = false;
    Date lastInteractedAt;
    std::string contentSummary;
    std::optional<Date> nameLastRefined;
    std::int64_t pageCountAtLastRefinement = 0;

    Subtopic() = default;
    /// A new live subtopic with a fresh random id, created at `createdAt` (now when
    /// absent) and last touched now.
    explicit Subtopic(std::string name, std::optional<Uuid> parentId = std::nullopt,
                      std::optional<Date> createdAt = std::nullopt);

    bool isActive() const { return !deletedAt.has_value(); }
    /// The subtopic stood at `date`: created by then and not yet deleted.
    bool existsAt(const Date& date) const { return createdAt <= date && (!deletedAt || *deletedAt > date); }

    bool operator==(const Subtopic&) const = default;

    nlohmann::json toJson(const JsonCoding& coding = {}) const;
    /// Names each field `toJson` writes, in turn, to `writer` (a `JsonRecordWriter` or a
    /// `JsonRecordTextWriter`).
    template <typename Writer>
    void visitFields(Writer& writer) const;
    /// Throws `RecordCodingError`.
    static Subtopic fromJson(const nlohmann::json& json, const JsonCoding& coding = {});
};

}  // namespace ombrel
