#include "Sharing/HTMLViewRenderer.h"

#include "Services/Webviews/NavigationResponsePolicy.h"

namespace ombrel::sharing::HTMLViewRenderer {

namespace {

std::string esc(const std::string& text) { return NavigationResponsePolicy::escapeHTML(text); }

constexpr const char* kShareStyle =
    "body{font-family:system-ui,sans-serif;max-width:760px;margin:2em auto;padding:0 1em;color:#222}"
    "h1{font-size:1.6em}h2{font-size:1.25em;margin-top:1.6em}h3{font-size:1.05em;color:#555}"
    "ul{padding-left:1.2em}li{margin:.3em 0}.site{font-weight:600}.desc{color:#666;font-size:.9em}"
    "footer{margin-top:3em;color:#888;font-size:.85em}";

void renderPage(std::string& out, const Page& page) {
    const auto scheme = page.url.scheme();
    out += "<li>";
    if (scheme == "http" || scheme == "https")
        out += "<a href=\"" + esc(page.url.absoluteString()) + "\" rel=\"noopener noreferrer\">" + esc(page.title) +
               "</a>";
    else
        out += esc(page.title);
    const auto& note = page.tldrSummary ? page.tldrSummary : page.description;
    if (note && !note->empty()) out += "<div class=\"desc\">" + esc(*note) + "</div>";
    out += "</li>";
}

void renderNodes(std::string& out, const std::vector<SiteNode>& nodes, const std::optional<Uuid>& subtopicId) {
    for (const auto& node : nodes) {
        if (node.subtopicId != subtopicId) continue;
        out += "<li><span class=\"site\">" + esc(node.topic) + "</span><ul>";
        for (const auto& page : node.pages) renderPage(out, page);
        out += "</ul></li>";
    }
}

void renderTopicBody(std::string& out, const Branch& branch, const std::vector<SiteNode>& nodes,
                     const char* heading) {
    out += std::string("<") + heading + ">" + esc(branch.name) + "</" + heading + "><ul>";
    renderNodes(out, nodes, std::nullopt);
    out += "</ul>";
    for (const auto& subtopic : branch.subtopics) {
        out += "<h3>" + esc(subtopic.name) + "</h3><ul>";
        renderNodes(out, nodes, subtopic.id);
        out += "</ul>";
    }
}

std::string document(const std::string& title, const std::string& shareID, const std::string& body) {
    std::string out = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                      "<title>" + esc(title) + "</title>"
                      "<meta property=\"og:title\" content=\"" + esc(title) + "\">"
                      "<meta name=\"ombrel:share-id\" content=\"" + esc(shareID) + "\">"
                      "<style>" + kShareStyle + "</style></head><body>";
    out += body;
    out += "<footer>Shared from Ombrel. <a href=\"ombrel://share/" + esc(shareID) + "\">Open in Ombrel</a></footer>";
    out += "</body></html>";
    return out;
}

}  // namespace

std::string renderTopic(const TopicPayload& payload, const std::string& shareID) {
    std::string body;
    renderTopicBody(body, payload.branch, payload.siteNodes, "h1");
    return document(payload.branch.name, shareID, body);
}

std::string renderMap(const MapPayload& payload, const std::string& shareID) {
    std::string body = "<h1>" + esc(payload.map.name) + "</h1>";
    body += "<p>" + std::to_string(payload.branches.size()) + " topics, " + std::to_string(payload.pages.size()) +
            " pages</p>";
    for (const auto& branch : payload.branches) {
        std::vector<SiteNode> nodes;
        for (const auto& node : branch.siteNodes) nodes.push_back(node);
        renderTopicBody(body, branch, nodes, "h2");
    }
    return document(payload.map.name, shareID, body);
}

}  // namespace ombrel::sharing::HTMLViewRenderer
