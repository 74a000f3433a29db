/*
 * Recognises the two kinds of ombrel-doc address, takes the id out of them, and builds the
 * agent-page form. The summary form is tried first, then the agent page. Naming a document goes
 * through the same parse, so an address that yields no id has no name either.
 */
#include "Models/OmbrelDocURL.h"

#include "Platform/UnicodeText.h"

namespace ombrel {

namespace {

/// The topic of a summary document's address: scheme and host in any case, the id
/// alone as its path.
std::optional<Uuid> topicOfSummaryURL(const Url& url) {
    if (unicode::lowercased(url.scheme()) != "ombrel-doc") return std::nullopt;
    const auto host = url.host();
    if (!host || unicode::lowercased(*host) != "topic-summary") return std::nullopt;
    std::string path = url.path();
    // Drops one slash only: "/<id>" becomes "<id>", while "/<id>/x" reaches the UUID parser whole
    // as "<id>/x".
    if (path.starts_with('/')) path.erase(0, 1);
    return Uuid::parse(path);
}

}  // namespace

std::optional<OmbrelDocURL> OmbrelDocURL::parse(const Url& url) {
    if (const auto topic = topicOfSummaryURL(url)) return OmbrelDocURL{Kind::topicSummary, *topic};
    // A missing host becomes empty text, which matches neither kind.
    const std::string host = unicode::lowercased(url.host().value_or(""));
    if (url.scheme() != "ombrel-doc" || host != "agent-page") return std::nullopt;
    std::string path = url.path();
    if (path.starts_with('/')) path.erase(0, 1);
    if (const auto page = Uuid::parse(path)) return OmbrelDocURL{Kind::agentPage, *page};
    return std::nullopt;
}

Url OmbrelDocURL::agentPageURL(const Uuid& pageId) {
    return *Url::parse("ombrel-doc://agent-page/" + pageId.toString());
}

std::optional<std::string> OmbrelDocURL::siteName(const Url& url) {
    const auto document = parse(url);
    if (!document) return std::nullopt;
    return document->kind == Kind::topicSummary ? "Ombrel summary" : "Ombrel agent page";
}

}  // namespace ombrel
