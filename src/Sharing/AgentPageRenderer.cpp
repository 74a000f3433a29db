/*
 * Puts the program's toolbar into the HTML of an agent's page, by text search and insertion rather
 * than by parsing. A local page gets the brand plus buttons chosen from its publication state and
 * origin; a published page gets the brand alone, and a favicon link first if it lacks one. Both
 * paths end in the same insertion step, which places the toolbar just after the body tag. Nothing
 * is kept between calls: the result depends on the arguments and on fixed text.
 */
#include "Sharing/AgentPageRenderer.h"

#include "Services/Webviews/DocumentToolbarActions.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing::AgentPageRenderer {

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 text pass through
// unchanged and positions in a lowered copy match the original.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The end (one past its ">") of the first start tag `<name ...>` (any case, followed by
/// a blank or ">"); npos without one.
std::size_t endOfFirstTag(std::string_view html, std::string_view name) {
    // Just the page's side is lowered in the comparison, so `name` must be given in lower case.
    // For "<BODY class="x">hi" and "body", the name matches at 1 to 4, the blank at 5 ends it, the
    // ">" is at 15 and the result is 16.
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        // The name and one character after it must fit. A later "<" would have even less room, so
        // the search ends here; this also keeps the indexing below in range.
        if (at + 1 + name.size() >= html.size()) return std::string_view::npos;
        std::size_t i = 0;
        while (i < name.size() && asciiLower(html[at + 1 + i]) == name[i]) ++i;
        if (i < name.size()) continue;
        const char next = html[at + 1 + name.size()];
        // The name has to end here, or "<header>" would be taken for "head".
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '/') continue;
        const auto end = html.find('>', at + 1 + name.size());
        // npos is passed on as it is, since adding 1 to it would wrap round to 0 and look like a
        // position.
        return end == std::string_view::npos ? end : end + 1;
    }
    return std::string_view::npos;
}

// For `REL = "Shortcut Icon"` the text is lowered, the blanks and the quote are stepped over, and
// the rest starts with "shortcut icon", so the answer is true. The value must start with one of
// the two names: "apple-touch-icon" does not count.
bool hasIconLink(std::string_view html) {
    // rel = "icon" / 'shortcut icon' / icon, any case and spacing around "=".
    std::string lower(html);
    for (auto& c : lower) c = asciiLower(c);
    for (std::size_t at = lower.find("rel"); at != std::string::npos; at = lower.find("rel", at + 3)) {
        std::size_t i = at + 3;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n')) ++i;
        // Passes over "rel" inside other words, such as "relative", where no "=" follows.
        if (i >= lower.size() || lower[i] != '=') continue;
        ++i;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n')) ++i;
        if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) ++i;
        const std::string_view rest = std::string_view(lower).substr(i);
        if (rest.starts_with("icon") || rest.starts_with("shortcut icon")) return true;
    }
    return false;
}

// Expects finished markup in `header` and writes it unescaped. The page's own text is kept byte
// for byte around the insertion.
std::string withHeader(std::string_view html, const std::string& header) {
    const auto end = endOfFirstTag(html, "body");
    if (end == std::string_view::npos) return header + "\n" + std::string(html);
    std::string page(html);
    page.insert(end, "\n" + header);
    return page;
}

// The classes and the label go into the markup as they are, so they must be plain literals, as in
// `controlsMarkup`. The action name and the page id travel in the "agentPageAction" message
// attributes instead.
std::string button(std::string_view classes, std::string_view name, const Uuid& pageId, std::string_view label) {
    return "<button class=\"" + std::string(classes) + "\"" +
           DocumentToolbarActions::buttonAttributes("agentPageAction",
                                                    {{"action", std::string(name)}, {"pageId", pageId.toString()}}) +
           ">" + std::string(label) + "</button>";
}

// A fixed toolbar takes no room in the page's flow, so the last rule pushes the body down to keep
// the top of the page from lying under it. "!important" is there to win over a margin the page
// sets for its own body.
constexpr const char* kStyle =
    "#ogp-toolbar{position:fixed;top:0;left:0;right:0;display:flex;align-items:center;gap:10px;"
    "padding:11px 20px;background:#fff;border-bottom:1px solid #e8e8e8;"
    "z-index:2147483000;box-sizing:border-box;"
    "font:14px/1 -apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,sans-serif}\n"
    "#ogp-toolbar *{box-sizing:border-box}\n"
    ".ogp-brand{display:flex;align-items:center;gap:10px;text-decoration:none}\n"
    ".ogp-brand-emblem{width:32px;height:32px;object-fit:contain}\n"
    ".ogp-brand-name{font-family:'Bungee',cursive;font-weight:400;font-size:20px;color:#4C8C2B}\n"
    ".ogp-controls{margin-left:auto;display:flex;align-items:center;gap:10px;flex-wrap:wrap}\n"
    ".ogp-btn{padding:6px 14px;border-radius:6px;border:1px solid #bbb;background:#fff;"
    "font:14px/1 -apple-system,sans-serif;cursor:pointer;color:#333;transition:background .12s}\n"
    ".ogp-btn:hover{background:#f0f0f0}\n"
    ".ogp-primary{background:#4C8C2B;color:#fff;border-color:#4C8C2B}\n"
    ".ogp-primary:hover{opacity:.88}\n"
    ".ogp-pub-link{font-size:14px;color:#4C8C2B;text-decoration:none}\n"
    ".ogp-pub-link:hover{text-decoration:underline}\n"
    ".ogp-hint{font-size:13px;color:#888}\n"
    "body{margin-top:55px !important}\n";

}  // namespace

// The public address decides first: without one the default state is returned and unpublished
// changes are not asked about.
TopicSummaryPublishState publishState(const AgentPageRecord& record) {
    if (!record.publishedURL) return {};
    return {record.hasUnpublishedChanges() ? TopicSummaryPublishState::Kind::publishedStale
                                           : TopicSummaryPublishState::Kind::published,
            record.publishedURL};
}

// Builds the inside of the controls block; `header` wraps it. "Publish" and "Republish" send the
// same "publish" action, so the receiver sees no difference between a first and a repeated
// publication.
std::string controlsMarkup(const Uuid& pageId, const TopicSummaryPublishState& state, AgentPageRecord::Origin origin) {
    // The address sits in a double-quoted attribute and is therefore escaped. Without an address
    // the link is an empty string, and the Unpublish button still appears in the two published
    // states.
    const std::string link =
        state.url ? "<a class=\"ogp-pub-link\" href=\"" + TopicSummaryRenderer::escape(state.url->absoluteString()) +
                        "\" target=\"_blank\" rel=\"noopener\">View public link</a>"
                  : std::string();
    const std::string unpublish = button("ogp-btn", "unpublish", pageId, "Unpublish");
    std::string markup;
    switch (state.kind) {
        case TopicSummaryPublishState::Kind::unpublished:
            markup = button("ogp-btn ogp-primary", "publish", pageId, "Publish");
            break;
        case TopicSummaryPublishState::Kind::published: markup = link + "\n  " + unpublish; break;
        case TopicSummaryPublishState::Kind::publishedStale:
            markup = button("ogp-btn ogp-primary", "publish", pageId, "Republish") +
                     "\n<span class=\"ogp-hint\">local changes</span>\n" + link + "\n  " + unpublish;
            break;
    }
    // Added after the switch because it depends on the page's origin, not on its publication
    // state.
    if (origin != AgentPageRecord::Origin::external)
        markup += "\n  " + button("ogp-btn", "regenerate", pageId, "Regenerate");
    return markup;
}

std::string header(const std::optional<std::string>& controls, const Sites& sites) {
    std::string style = "<style>\n";
    // The import has to come before `kStyle`: CSS ignores an "@import" that follows other style
    // rules.
    if (sites.webFont) style += "@import url(\"" + TopicSummaryRenderer::escape(sites.webFont->absoluteString()) + "\");\n";
    style += kStyle;
    style += "</style>";
    std::string brand = "<a class=\"ogp-brand\"";
    // Without a home address the anchor has no href, so it shows the brand but is not a link.
    if (sites.brandHome) brand += " href=\"" + TopicSummaryRenderer::escape(sites.brandHome->absoluteString()) + "\"";
    brand += ">\n";
    if (sites.brandEmblem)
        brand += "    <img class=\"ogp-brand-emblem\" src=\"" +
                 TopicSummaryRenderer::escape(sites.brandEmblem->absoluteString()) + "\" alt=\"Ombrel\">\n";
    brand += "    <span class=\"ogp-brand-name\">Ombrel</span>\n  </a>";
    std::string toolbar = style + "\n<div id=\"ogp-toolbar\" class=\"ogp-toolbar\">\n  " + brand;
    // No value leaves the whole block out, which is how the published copy gets its bare toolbar.
    // The text is inserted raw, so it must be markup already.
    if (controls) toolbar += "\n  <div class=\"ogp-controls\">" + *controls + "</div>";
    toolbar += "\n</div>";
    return toolbar;
}

std::string localPage(std::string_view html, const Uuid& pageId, const TopicSummaryPublishState& state,
                      AgentPageRecord::Origin origin, const Sites& sites) {
    return withHeader(html, header(controlsMarkup(pageId, state, origin), sites));
}

std::string publishablePage(std::string_view html, const Sites& sites) {
    std::string page(html);
    // The favicon goes in before the toolbar. For a page with neither a head nor a body tag, such
    // as "<p>Hi</p>", the link is put in front of the text and the toolbar then in front of both.
    if (sites.favicon && !hasIconLink(page)) {
        const std::string link = "<link rel=\"icon\" type=\"image/png\" href=\"" +
                                 TopicSummaryRenderer::escape(sites.favicon->absoluteString()) + "\">";
        const auto end = endOfFirstTag(page, "head");
        if (end == std::string_view::npos) page = "\n" + link + "\n" + page;
        else page.insert(end, "\n" + link);
    }
    // Searches the changed text afresh, because a link inserted in the head has moved the body
    // tag.
    return withHeader(page, header(std::nullopt, sites));
}

}  // namespace ombrel::sharing::AgentPageRenderer
