/*
 * Writes the HTML of topic summaries and of the progress and error pages shown in their place.
 * digestBody makes the content and leaves a slot for the toolbar; baseDocument wraps a body with
 * the style and icon; withToolbar later puts the current toolbar in the slot. Text from pages, the
 * AI or the user is escaped where it enters the markup, because baseDocument inserts what it is
 * given unchanged. withShippedAssets brings older stored documents up to the assets the program
 * carries.
 */
#include "Services/TopicSummary/TopicSummaryRenderer.h"

#include "Platform/LocalCalendar.h"
#include "Services/TopicSummary/BrandAssets.h"
#include "Platform/UnicodeText.h"
#include "Services/Webviews/DocumentToolbarActions.h"

#include <nlohmann/json.hpp>

namespace ombrel::TopicSummaryRenderer {

namespace {

// Only links lead to the product's site: the emblem, the page's icon and the brand
// name's letters come with the program, so a summary loads nothing from outside.
constexpr const char* kProductSite = "https://ombrel.app";

// The search resumes after the inserted text. Without that, replacing "&" by "&amp;" would find
// its own ampersand again and not end. `from` must not be empty, since an empty text matches at
// every position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Only 1 takes the singular, so 0 gives "0 pages".
std::string plural(std::int64_t count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

// The attributes of a button that asks for `action` on the topic when the user presses it.
std::string postAction(std::string_view action, const Uuid& branchId) {
    // The buttons append this directly after the closing quote of their class attribute, with no
    // space between.
    return DocumentToolbarActions::buttonAttributes("topicSummaryAction",
                                                    {{"action", std::string(action)}, {"branchId", branchId.toString()}});
}

// One entry of the source list. The picture and the note are left out when there is none, while
// the title and the address line are written in every case.
std::string sourceCard(const TopicSummarySource& source, const TopicSummaryDigest& digest) {
    std::string note;
    // The digest keys its notes by number as text, so the source with index 3 looks for "3". A
    // note under a number that no source has is simply not shown.
    if (const auto found = digest.sourceNotes.find(std::to_string(source.index)); found != digest.sourceNotes.end())
        note = "<p class=\"source-note\">" + escape(found->second) + "</p>";
    std::string thumb;
    // Only web addresses are linked or shown, and never unescaped: the sources are pages.
    if (source.imageURL && source.imageURL->isHttpOrHttps())
        thumb = "<img class=\"source-thumb\" src=\"" + escape(source.imageURL->absoluteString()) +
                "\" loading=\"lazy\" onerror=\"this.style.display='none'\" alt=\"\">";
    // An address without a host is shown in full in the small line under the title.
    const auto host = source.url.host();
    const std::string title =
        source.url.isHttpOrHttps()
            ? "<a class=\"source-title\" href=\"" + escape(source.url.absoluteString()) +
                  "\" target=\"_blank\" rel=\"noopener\">" + escape(source.title) + "</a>"
            : "<span class=\"source-title\">" + escape(source.title) + "</span>";
    return "<li class=\"source-card\">\n  " + thumb + "\n  <div class=\"source-meta\">\n    " + title +
           "\n    <span class=\"source-url\">" + escape(host ? *host : source.url.absoluteString()) + "</span>\n    " +
           note + "\n  </div>\n</li>";
}

}  // namespace

// Makes text fit for element content and for attribute values in either kind of quote. For
// example, a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
std::string escape(std::string_view text) {
    std::string out(text);
    // The ampersand has to go first: done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;", and the reader would see the code instead of the sign.
    replaceAll(out, "&", "&amp;");
    replaceAll(out, "<", "&lt;");
    replaceAll(out, ">", "&gt;");
    replaceAll(out, "\"", "&quot;");
    replaceAll(out, "'", "&#39;");
    return out;
}

// The style shared by the digest, progress and error pages; the toolbar brings its own. The font
// rule comes from BrandAssets, and .brand-name must name the same family as that rule or the brand
// name falls back to a plain sans-serif face.
std::string inlineCSS() {
    return "<style>\n" + BrandAssets::brandFontFace() + R"(
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.6 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; background: #fafafa; color: #1a1a1a; min-height: 100vh; display: flex; flex-direction: column; }
.digest-header { display: flex; align-items: center; padding: 14px 28px; border-bottom: 1px solid #e5e5e5; background: #fff; position: sticky; top: 0; z-index: 20; }
.brand { display: flex; align-items: center; gap: 10px; text-decoration: none; }
.brand-emblem { width: 32px; height: 32px; object-fit: contain; }
.brand-name { font-family: 'Ombrel Brand', sans-serif; font-weight: 400; font-size: 20px; color: #4C8C2B; }
.action-btn { padding: 6px 14px; border-radius: 6px; border: 1px solid #bbb; background: #fff; font: 14px -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; color: #333; cursor: pointer; transition: background .12s; }
.action-btn:hover { background: #f0f0f0; }
.action-btn.primary { background: #4C8C2B; border-color: #4C8C2B; color: #fff; }
.action-btn.primary:hover { opacity: .88; }
main { max-width: 820px; margin: 0 auto; padding: 28px 32px; width: 100%; flex: 1; }
.hero { margin-bottom: 24px; }
.hero-title { font-size: 30px; font-weight: 700; color: #111; line-height: 1.25; margin: 0; }
.overview { margin-bottom: 28px; }
.overview p { font-size: 15px; color: #333; line-height: 1.65; margin: 0 0 14px; }
.overview p:last-child { margin-bottom: 0; }
.theme { margin-bottom: 24px; }
.theme-title { font-size: 18px; font-weight: 600; color: #111; border-left: 3px solid #4C8C2B; padding-left: 10px; }
.theme-points { font-size: 14px; color: #333; line-height: 1.65; padding-left: 20px; }
.theme-points li { margin-bottom: 5px; }
.sources { margin-top: 32px; padding-top: 24px; border-top: 1px solid #e5e5e5; }
.sources-heading { font-size: 18px; font-weight: 600; }
.source-list { list-style: none; padding: 0; display: flex; flex-direction: column; gap: 12px; }
.source-card { display: flex; gap: 14px; padding: 12px; background: #fff; border: 1px solid #e5e5e5; border-radius: 8px; align-items: flex-start; }
.source-thumb { width: 120px; height: 80px; object-fit: cover; border-radius: 5px; flex-shrink: 0; background: #f0f0f0; }
.source-meta { min-width: 0; }
.source-title { display: block; font-weight: 500; color: #111; font-size: 14px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; text-decoration: none; }
.source-title:hover { color: #4C8C2B; text-decoration: underline; }
.source-url { color: #999; font-size: 12px; }
.source-note { color: #555; font-size: 13px; line-height: 1.45; margin: 4px 0 0; }
.unreadable { margin-top: 20px; padding: 12px 16px; background: #fff8f0; border: 1px solid #f5d9b8; border-radius: 6px; }
.unreadable-label { font-size: 13px; font-weight: 600; color: #8a5c30; margin: 0; }
.unreadable-list { font-size: 12px; color: #8a5c30; word-break: break-all; }
.digest-footer { padding: 20px 28px; text-align: center; color: #999; font-size: 13px; border-top: 1px solid #e5e5e5; background: #fff; margin-top: auto; }
.digest-footer a { color: #999; text-decoration: none; }
.digest-footer a:hover { color: #4C8C2B; }
.status-wrap { display: flex; flex-direction: column; align-items: center; justify-content: center; min-height: 60vh; gap: 16px; padding: 32px; text-align: center; }
.status-title { font-size: 22px; font-weight: 600; color: #111; margin: 0; }
.status-sub { color: #666; font-size: 15px; margin: 0; }
.status-icon { font-size: 40px; }
.spinner { width: 40px; height: 40px; border-radius: 50%; border: 3px solid #e0e0e0; border-top-color: #4C8C2B; animation: spin .8s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
@media (max-width: 600px) {
  main { padding: 18px 16px; }
  .hero-title { font-size: 22px; }
  .source-card { flex-direction: column; }
  .source-thumb { width: 100%; height: 140px; }
}
</style>)";
}

// Puts a body into a complete page. The title, kind and body go in unescaped, so callers must
// escape any foreign text first. `kind` becomes an attribute of the body tag and tells the
// finished pages apart.
std::string baseDocument(std::string_view title, std::string_view kind, std::string_view body) {
    std::string out =
        "<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\">\n";
    out += "<link rel=\"icon\" type=\"image/svg+xml\" href=\"" + BrandAssets::emblemDataURL() + "\">\n<title>";
    out += title;
    out += "</title>\n";
    out += inlineCSS();
    out += "\n</head><body data-ombrel-kind=\"";
    out += kind;
    out += "\">\n";
    out += body;
    out += "\n</body></html>";
    return out;
}

// Collects the page's sections in reading order and joins them with line breaks. Themes, sources
// and unreadable pages are left out when their list is empty, while the overview section is always
// written. The toolbar is not drawn here, only its slot directly after the header, which
// withToolbar fills.
std::string digestBody(std::string_view topicName, const TopicSummaryDigest& digest,
                       const std::vector<TopicSummarySource>& sources, const std::vector<std::string>& unreadable) {
    std::vector<std::string> parts;
    parts.push_back(std::string("<header class=\"digest-header\"><a class=\"brand\" href=\"") + kProductSite +
                    "\"><img class=\"brand-emblem\" src=\"" + BrandAssets::emblemDataURL() +
                    "\" alt=\"Ombrel\"><span class=\"brand-name\">Ombrel</span></a></header>\n" +
                    std::string(kToolbarSlot));
    parts.push_back("<main>");
    parts.push_back("<div class=\"hero\">\n  <h1 class=\"hero-title\">" + escape(topicName) + "</h1>\n</div>");

    std::string paragraphs;
    std::string_view overview = digest.overview;
    // Cuts the overview at empty lines: "A\n\nB" gives two paragraphs. With three line breaks the
    // extra one starts the second piece and is trimmed away. The loop runs at least once, so an
    // empty overview still gives one empty paragraph.
    for (bool first = true;; first = false) {
        const auto cut = overview.find("\n\n");
        if (!first) paragraphs += "\n";
        paragraphs += "<p>" + escape(unicode::trimWhitespaceAndNewlines(overview.substr(0, cut))) + "</p>";
        // Tested after the paragraph is written, because the last piece has no separator behind
        // it.
        if (cut == std::string_view::npos) break;
        overview.remove_prefix(cut + 2);
    }
    parts.push_back("<section class=\"overview\">\n  " + paragraphs + "\n</section>");

    if (!digest.themes.empty()) {
        std::string themes;
        for (std::size_t t = 0; t < digest.themes.size(); ++t) {
            const auto& theme = digest.themes[t];
            std::string points;
            // The separator goes before each item except the first, so the list has no stray break
            // at its end. The other lists below are joined in the same way.
            for (std::size_t p = 0; p < theme.points.size(); ++p)
                points += (p ? "\n    " : "") + std::string("<li>") + escape(theme.points[p]) + "</li>";
            themes += (t ? "\n" : "") + std::string("<section class=\"theme\">\n  <h2 class=\"theme-title\">") +
                      escape(theme.title) + "</h2>\n  <ul class=\"theme-points\">\n    " + points + "\n  </ul>\n</section>";
        }
        parts.push_back(std::move(themes));
    }
    if (!sources.empty()) {
        std::string cards;
        for (std::size_t s = 0; s < sources.size(); ++s) cards += (s ? "\n" : "") + sourceCard(sources[s], digest);
        parts.push_back(
            "<section class=\"sources\">\n  <h2 class=\"sources-heading\">Sources</h2>\n  <ol class=\"source-list\">\n    " +
            cards + "\n  </ol>\n</section>");
    }
    if (!unreadable.empty()) {
        std::string items;
        // These entries are plain escaped text and not links, even when they look like addresses.
        for (std::size_t u = 0; u < unreadable.size(); ++u)
            items += (u ? "\n" : "") + std::string("<li>") + escape(unreadable[u]) + "</li>";
        parts.push_back(
            "<section class=\"unreadable\">\n  <p class=\"unreadable-label\">Could not read:</p>\n  <ul "
            "class=\"unreadable-list\">\n    " +
            items + "\n  </ul>\n</section>");
    }
    parts.push_back("</main>");
    parts.push_back(std::string("<footer class=\"digest-footer\"><a href=\"") + kProductSite +
                    "\">Made with Ombrel</a></footer>");
    std::string body;
    for (std::size_t i = 0; i < parts.size(); ++i) body += (i ? "\n" : "") + parts[i];
    return body;
}

// The page shown while a summary is being made. The name is escaped once and used in both the
// title and the body.
std::string progressDocument(std::string_view topicName, int pageCount) {
    const std::string name = escape(topicName);
    return baseDocument("Generating — " + name, "progress",
                        "<div class=\"status-wrap\">\n  <div class=\"spinner\" aria-hidden=\"true\"></div>\n  <h1 "
                        "class=\"status-title\">Generating summary…</h1>\n  <p class=\"status-sub\">Reading " +
                            plural(pageCount) + " from <strong>" + name + "</strong></p>\n</div>");
}

// The page shown when a summary fails. Its Retry button posts "regenerate", the same action as the
// toolbar's Regenerate button, so both lead to the same handling.
std::string errorDocument(std::string_view topicName, const Uuid& branchId, std::string_view message) {
    return baseDocument("Error — " + escape(topicName), "error",
                        "<div class=\"status-wrap\">\n  <div class=\"status-icon error-icon\" "
                        "aria-hidden=\"true\">⚠️</div>\n  <h1 class=\"status-title\">Couldn't generate summary</h1>\n  <p "
                        "class=\"status-sub\">" +
                            escape(message) + "</p>\n  <button class=\"action-btn primary\"" +
                            postAction("regenerate", branchId) + ">Retry</button>\n</div>");
}

// Builds the bar above a digest from the publish state. Without a state there is only Regenerate
// and the time stamp. An unpublished summary adds Publish; a published one adds the public link
// and Unpublish; one changed since publishing adds Republish, a hint and then the link with
// Unpublish.
std::string toolbar(const Uuid& branchId, const std::optional<TopicSummaryPublishState>& state,
                    const Date& generatedAt, std::int64_t pageCount) {
    // Depends on the address alone, and the switch below decides whether it is used. When a
    // published state has no address this is empty, and the link and Unpublish are both left out.
    const std::string link =
        state && state->url ? "<a class=\"ts-pub-link\" href=\"" + escape(state->url->absoluteString()) +
                                  "\" target=\"_blank\" rel=\"noopener\">View public link</a>\n  <button class=\"ts-btn\"" +
                                  postAction("unpublish", branchId) + ">Unpublish</button>"
                            : std::string();
    const auto publishButton = [&](const char* label) {
        return "<button class=\"ts-btn ts-primary\"" + postAction("publish", branchId) + ">" + label +
               "</button>";
    };
    std::string publish;
    if (state) switch (state->kind) {
        case TopicSummaryPublishState::Kind::unpublished: publish = publishButton("Publish"); break;
        case TopicSummaryPublishState::Kind::published: publish = link; break;
        case TopicSummaryPublishState::Kind::publishedStale:
            publish = publishButton("Republish") + "\n  <span class=\"ts-hint\">local changes</span>\n  " + link;
            break;
    }
    const std::string regenerate =
        "<button class=\"ts-btn\"" + postAction("regenerate", branchId) + ">Regenerate</button>";
    // The time stamp is written in the calendar of the user's machine at the moment the toolbar is
    // built.
    const platform::LocalCalendar calendar;
    const std::string stamp = "<span class=\"ts-stamp\">Generated " +
                              calendar.format(generatedAt, platform::LocalCalendar::Style::medium,
                                              platform::LocalCalendar::Style::shortStyle) +
                              " from " + plural(pageCount) + "</span>";
    // The bar sticks directly under the sticky page header. The 61px offset is that header's
    // height from inlineCSS: 14px padding above and below, the 32px emblem and a 1px border. A
    // change to any of these has to be made here too. The z-index of 19 keeps the bar below the
    // header's 20.
    const std::string style = R"(<style>
#ts-toolbar { display: flex; align-items: center; gap: 10px; flex-wrap: wrap; padding: 10px 28px; background: #f6faf3; border-bottom: 1px solid #ddebd5; position: sticky; top: 61px; z-index: 19; }
.ts-btn { padding: 6px 14px; border-radius: 6px; border: 1px solid #bbb; background: #fff; font: 14px -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; color: #333; cursor: pointer; }
.ts-btn:hover { background: #f0f0f0; }
.ts-primary { background: #4C8C2B; border-color: #4C8C2B; color: #fff; }
.ts-primary:hover { background: #4C8C2B; opacity: .88; }
.ts-pub-link { font-size: 14px; color: #4C8C2B; text-decoration: none; }
.ts-pub-link:hover { text-decoration: underline; }
.ts-hint { font-size: 13px; color: #888; }
.ts-stamp { font-size: 12px; color: #999; margin-left: auto; }
@media (max-width: 600px) { #ts-toolbar { top: 53px; } }
</style>)";
    // The publish part brings its own line break, so leaving it out leaves no blank line.
    return style + "\n<div id=\"ts-toolbar\" class=\"ombrel-toolbar\">\n  " + (publish.empty() ? "" : publish + "\n  ") +
           regenerate + "\n  " + stamp + "\n</div>";
}

// The colours are written on the element itself, so the notice needs no rule from the page's
// stylesheet. `failed` selects the red set; the message is escaped here.
std::string statusNotice(std::string_view message, bool failed) {
    return std::string("<div class=\"ts-status\" role=\"status\" style=\"padding:8px 28px;font-size:13px;") +
           (failed ? "background:#fff4f2;color:#8a1f11;border-bottom:1px solid #f3d2cc" : "background:#f6faf3;color:#555") +
           "\">" + escape(message) + "</div>";
}

// Replaces remote assets in a stored document by the ones the program carries. A document without
// the old texts comes back unchanged, and since no replacement contains a text searched for here,
// a second pass changes nothing.
std::string withShippedAssets(std::string document) {
    // What summaries stored by earlier versions name; only these exact texts are replaced.
    static const std::string emblem = "src=\"" + BrandAssets::emblemDataURL() + "\"";
    static const std::string icon = "type=\"image/svg+xml\" href=\"" + BrandAssets::emblemDataURL() + "\"";
    replaceAll(document, "@import url('https://fonts.googleapis.com/css2?family=Bungee&display=swap');",
               BrandAssets::brandFontFace());
    // Goes together with the replacement above: that one defines the new family, and this one
    // makes the brand name use it.
    replaceAll(document, "font-family: 'Bungee', cursive;", "font-family: 'Ombrel Brand', sans-serif;");
    replaceAll(document, "src=\"https://ombrel.app/emblem.png\"", emblem);
    // The type is replaced along with the address, because the icon changes from PNG to SVG.
    replaceAll(document, "type=\"image/png\" href=\"https://ombrel.app/icon-32.png\"", icon);
    return document;
}

// Puts the toolbar into a digest page at the moment it is needed. A page without the digest's body
// tag comes back untouched.
std::string withToolbar(std::string document, std::string_view toolbarMarkup) {
    if (document.find(kDigestBodyTag) == std::string::npos) return document;
    // With a slot, the markup takes its place, so an empty markup simply removes the slot.
    if (document.find(kToolbarSlot) != std::string::npos) {
        replaceAll(document, kToolbarSlot, toolbarMarkup);
        return document;
    }
    constexpr std::string_view kHeaderEnd = "</header>";
    // A digest without a slot gets the toolbar after its first closing header tag, the same place
    // the slot would have. Topic names and page titles cannot be mistaken for that tag, because
    // digestBody escapes their "<". Without such a tag the document stays as it is.
    if (const auto at = document.find(kHeaderEnd); at != std::string::npos)
        document.insert(at + kHeaderEnd.size(), "\n" + std::string(toolbarMarkup));
    return document;
}

}  // namespace ombrel::TopicSummaryRenderer
