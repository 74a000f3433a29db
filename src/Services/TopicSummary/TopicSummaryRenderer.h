#pragma once

// The HTML of a topic's summary page: the digest, the document shown while a summary
// is being made, the one shown when it failed, and the digest's toolbar (rendered
// afresh each time the digest is served, never stored). Pure functions.

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/TopicSummary/TopicSummaryPrompts.h"

#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace ombrel {

/// Whether a generated document has a public link, and whether it changed since.
struct TopicSummaryPublishState {
    enum class Kind { published, publishedStale, unpublished };
    Kind kind = Kind::unpublished;
    std::optional<Url> url;
};

namespace TopicSummaryRenderer {

/// The marker a digest carries where its toolbar goes.
inline constexpr std::string_view kToolbarSlot = "<!--TS_TOOLBAR_SLOT-->";
/// How the document provider knows a digest.
inline constexpr std::string_view kDigestBodyTag = "<body data-ombrel-kind=\"digest\">";

/// "&", "<", ">", the double quote and the apostrophe as entities ("&" first).
std::string escape(std::string_view text);

std::string digestBody(std::string_view topicName, const TopicSummaryDigest& digest,
                       const std::vector<TopicSummarySource>& sources, const std::vector<std::string>& unreadable);
std::string progressDocument(std::string_view topicName, int pageCount);
std::string errorDocument(std::string_view topicName, const Uuid& branchId, std::string_view message);
/// `generatedAt` in the user's locale, medium date and short time. Without a publish
/// state (no publishing service to reach) the toolbar offers no publishing.
std::string toolbar(const Uuid& branchId, const std::optional<TopicSummaryPublishState>& state,
                    const Date& generatedAt, std::int64_t pageCount);
/// A line under the toolbar about the summary's state (its text escaped here).
std::string statusNotice(std::string_view message, bool failed);
/// `title` already escaped; `kind` is "digest", "progress" or "error".
std::string baseDocument(std::string_view title, std::string_view kind, std::string_view body);
std::string inlineCSS();

/// A stored document with the emblem, the page's icon and the brand name's letters the
/// program ships in place of the outside addresses earlier versions stored for them.
std::string withShippedAssets(std::string document);

/// The served form of a stored digest: the toolbar in place of every slot marker, or
/// after the first "</header>" of a digest without one. Other documents as stored.
std::string withToolbar(std::string document, std::string_view toolbarMarkup);

}  // namespace TopicSummaryRenderer

}  // namespace ombrel
