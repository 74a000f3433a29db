#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Models/JsonCoding.h"
#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// One visited page inside a site node. Closing a page sets `deletedAt`; the record is
/// never removed by ordinary edits. `boundWebViewId` is run-time state only and is
/// never serialised.
struct Page {
    Uuid id;
    Url url;
    std::string title;
    std::optional<std::string> description;
    Date timestamp;
    Date lastVisitedAt;
    std::optional<Date> deletedAt;
    std::optional<std::string> tldrSummary;
    std::optional<Date> pinnedAt;
    std::optional<Date> loadOnStartupAt;
    std::optional<std::int64_t> pinSortIndex;
    std::optional<std::int64_t> startupSortIndex;
    std::optional<Url> heroImageURL;
    std::optional<Uuid> boundWebViewId;

    Page() = default;
    /// A new live page with a fresh random id; `lastVisitedAt` defaults to `timestamp`.
    Page(Url url, std::string title, std::optional<std::string> description = std::nullopt,
         Date timestamp = Date::now(), std::optional<Date> lastVisitedAt = std::nullopt);

    bool isPinned() const { return pinnedAt.has_value(); }
    bool isLoadOnStartup() const { return loadOnStartupAt.has_value(); }
    bool isLive() const { return !deletedAt.has_value(); }
    /// Whether the page existed and was not yet closed at `date` (created at or before
    /// it, deleted after it or never).
    bool existsAt(const Date& date) const { return timestamp <= date && (!deletedAt || *deletedAt > date); }

    /// Pinning keeps an existing pin date; unpinning also clears the start-up mark and
    /// both order stamps.
    void setPinned(bool pinned, const Date& date);

    /// A live copy under `newId` (deletion cleared); the web-view binding is carried
    /// only when `carryingWebView` is true.
    Page duplicated(const Uuid& newId, bool carryingWebView) const;

    bool operator==(const Page&) const = default;

    nlohmann::json toJson(const JsonCoding& coding = {}) const;
    /// Names each field `toJson` writes, in turn, to `writer` (a `JsonRecordWriter` or a
    /// `JsonRecordTextWriter`).
    template <typename Writer>
    void visitFields(Writer& writer) const;
    /// Throws `RecordCodingError`.
    static Page fromJson(const nlohmann::json& json, const JsonCoding& coding = {});
};

}  // namespace ombrel
