/*
 * Builds, pins, copies and serialises page records. Writing goes through one field visitor shared
 * by both JSON writers, so their field lists cannot drift apart. Reading is separate code: a field
 * added to the visitor must also be read in fromJson, or it is lost on a round trip.
 */
#include "Models/Page.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"

namespace ombrel {

Page::Page(Url url_, std::string title_, std::optional<std::string> description_, Date timestamp_,
           std::optional<Date> lastVisitedAt_)
    : id(Uuid::random()),
      // A record keeps no user name or password of the address it was visited at.
      url(url_.withoutUserInfo()),
      title(std::move(title_)),
      description(std::move(description_)),
      timestamp(timestamp_),
      lastVisitedAt(lastVisitedAt_.value_or(timestamp_)) {}

void Page::setPinned(bool pinned, const Date& date) {
    if (pinned) {
        if (!pinnedAt) pinnedAt = date;
        return;
    }
    // With the old date and stamps gone, a later pin takes its own new date and starts without a
    // place in either order.
    pinnedAt.reset();
    loadOnStartupAt.reset();
    pinSortIndex.reset();
    startupSortIndex.reset();
}

// Copies the whole record first and then adjusts it, so visit dates, pin state and any field added
// later come along unchanged.
Page Page::duplicated(const Uuid& newId, bool carryingWebView) const {
    Page copy = *this;
    copy.id = newId;
    copy.deletedAt.reset();
    if (!carryingWebView) copy.boundWebViewId.reset();
    return copy;
}

template <typename Writer>
void Page::visitFields(Writer& w) const {
    w.put("id", id);
    w.put("url", url);
    w.put("title", title);
    w.putOptional("description", description);
    w.put("timestamp", timestamp);
    w.put("lastVisitedAt", lastVisitedAt);
    w.putOptional("deletedAt", deletedAt);
    w.putOptional("tldrSummary", tldrSummary);
    w.putOptional("pinnedAt", pinnedAt);
    // Derived from pinnedAt and written beside it; fromJson consults the flag only when no pin
    // date is found.
    w.put("isPinned", isPinned());
    w.putOptional("heroImageURL", heroImageURL);
    w.putOptional("loadOnStartupAt", loadOnStartupAt);
    w.putOptional("pinSortIndex", pinSortIndex);
    w.putOptional("startupSortIndex", startupSortIndex);
}

// The template's body is visible in this file alone, so a further writer type used elsewhere needs
// its own instantiation here or the program fails to link.
template void Page::visitFields(JsonRecordWriter&) const;
template void Page::visitFields(JsonRecordTextWriter&) const;

nlohmann::json Page::toJson(const JsonCoding& coding) const { return JsonRecordWriter::encode(*this, coding); }

Page Page::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonRecordReader r(json, coding);
    Page page;
    page.id = r.requiredUuid("id");
    page.url = r.requiredUrl("url");
    page.title = r.requiredString("title");
    page.description = r.optionalString("description");
    page.timestamp = r.requiredDate("timestamp");
    // Needs the timestamp read before it: a record without a last visit counts as last visited
    // when it was created.
    page.lastVisitedAt = r.optionalDate("lastVisitedAt").value_or(page.timestamp);
    page.deletedAt = r.optionalDate("deletedAt");
    page.tldrSummary = r.optionalString("tldrSummary");
    page.pinnedAt = r.optionalDate("pinnedAt");
    // The older form only had a flag; such a page counts as pinned since it was filed.
    if (!page.pinnedAt && r.optionalBool("isPinned").value_or(false)) page.pinnedAt = page.timestamp;
    page.heroImageURL = r.optionalUrl("heroImageURL");
    page.loadOnStartupAt = r.optionalDate("loadOnStartupAt");
    page.pinSortIndex = r.optionalInt("pinSortIndex");
    page.startupSortIndex = r.optionalInt("startupSortIndex");
    return page;
}

}  // namespace ombrel
