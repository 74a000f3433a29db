/*
 * Translates between document addresses and the kind and id they stand for. Topic summaries are
 * recognized by TopicSummaryStore and tried first; agent pages are read and written here.
 */
#include "Services/TopicSummary/OmbrelDocURL.h"

#include "Services/TopicSummary/TopicSummaryStore.h"

#include "Platform/UnicodeText.h"

namespace ombrel {

std::optional<OmbrelDocURL> OmbrelDocURL::parse(const Url& url) {
    if (const auto topic = TopicSummaryStore::branchIdFromDocumentURL(url)) return OmbrelDocURL{Kind::topicSummary, *topic};
    const std::string host = unicode::lowercased(url.host().value_or(""));
    if (url.scheme() != "ombrel-doc" || host != "agent-page") return std::nullopt;
    std::string path = url.path();
    // The path arrives as "/" plus the id, and the slash is not part of the id.
    if (path.starts_with('/')) path.erase(0, 1);
    if (const auto page = Uuid::parse(path)) return OmbrelDocURL{Kind::agentPage, *page};
    return std::nullopt;
}

Url OmbrelDocURL::agentPageURL(const Uuid& pageId) {
    return *Url::parse("ombrel-doc://agent-page/" + pageId.toString());
}

}  // namespace ombrel
