/*
 * Turns a shared topic or a whole map into one HTML page with its style and script inline. Payload
 * data flows upwards as strings: page rows go into site blocks, those into nested subtopics, and
 * the finished tree into the page frame. Text is escaped by the function that has the raw value,
 * so the frame writes its name, subtitle and tree unchanged and must not be given raw text. Hosts,
 * query text and share ids have filters of their own, because they also land in addresses and
 * script strings. Outside services left unset in `Sites` simply drop the markup that would need
 * them.
 */
#include "Sharing/HTMLViewRenderer.h"

#include "Services/TopicSummary/TopicSummaryRenderer.h"

#include <cctype>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::sharing::HTMLViewRenderer {

namespace {

// Decides whether an address from the payload may become a link or an image source in `pageRow`.
bool isWebAddress(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

/// A setting's address without its trailing "/", escaped for an attribute.
std::string base(const std::optional<Url>& url) {
    // An unset address gives an empty string, which `document` tests to leave out the parts built
    // on it.
    if (!url) return {};
    // The callers append paths that start with "/", so a slash kept here would be doubled. The
    // loop takes off several: "x//" becomes "x".
    std::string text = url->absoluteString();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return escape(text);
}

/// A host name for a query string and a single-quoted script string: only the
/// characters of host names pass, so nothing can close the string or the attribute.
std::string plainHost(const std::string& host) {
    // Characters are dropped, not encoded: "my'host" becomes "myhost". The colon and the square
    // brackets are let through for IPv6 hosts.
    std::string out;
    for (const char c : host)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' ||
            c == ']')
            out += c;
    return out;
}

/// Percent-encodes everything but unreserved characters (a site's display text in a query).
std::string queryText(const std::string& text) {
    // A blank becomes "%20", and a two-byte UTF-8 letter such as "é" becomes "%C3%A9", one group
    // for each byte.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: for a negative char, `std::isalnum` would be undefined and the
    // shift below would index outside `kHex`.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: "/" is 0x2F, so
            // 2 and then F.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/// Share ids are plain tokens; anything else is dropped rather than written raw.
std::string plainId(const std::string& id) {
    // "a/b c" becomes "abc". The result goes into web addresses, the "ombrel:" link and a quoted
    // script argument without further escaping, so letting more characters through would affect
    // all of them.
    std::string out;
    for (const char c : id)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
    return out;
}

// An address without a host gives an empty string, which `renderSiteNode` takes as a sign to use
// the topic instead.
std::string hostOf(const Url& url) { return url.host().value_or(""); }

/// The favicon request for a (query-encoded) domain, or empty without a favicon service.
std::string faviconSource(const Sites& sites, const std::string& domain, int size) {
    // `domain` is written as given, so callers must run it through `queryText` first.
    if (!sites.faviconService) return {};
    return base(sites.faviconService) + "/s2/favicons?domain=" + domain + "&sz=" + std::to_string(size);
}

// The box is written even when there is no favicon service, so a row without a picture keeps the
// same layout as its neighbours.
std::string placeholder(const Sites& sites, const std::string& host) {
    const auto source = faviconSource(sites, queryText(plainHost(host)), 128);
    std::string out = "<div class=\"page-hero placeholder\">";
    if (!source.empty()) out += "<img src=\"" + source + "\" alt=\"\" loading=\"lazy\">";
    return out + "</div>";
}

// `name`, `subtitle` and `tree` must arrive escaped or as finished markup, since they are written
// into text and attributes unchanged. `shareID` may be raw, as it is filtered just below.
std::string document(const std::string& name, const std::string& subtitle, const std::string& tree,
                     const std::string& shareID, const Sites& sites) {
    const std::string id = plainId(shareID);
    const std::string product = base(sites.productSite);
    const std::string shareSite = base(sites.shareSite);
    const std::string title = name + " \u2014 shared via Ombrel";
    std::string out;
    out += "<!doctype html>\n<html lang=\"en\">\n<head>\n";
    out += "  <meta charset=\"utf-8\">\n";
    out += "  <meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    if (!product.empty()) out += "  <link rel=\"icon\" type=\"image/png\" href=\"" + product + "/favicon-32.png\">\n";
    out += "  <title>" + title + "</title>\n";
    out += "  <meta property=\"og:title\" content=\"" + name + "\">\n";
    out += "  <meta property=\"og:description\" content=\"" + subtitle + "\">\n";
    out += "  <meta property=\"og:type\" content=\"website\">\n";
    // Both tags need an absolute address, which cannot be formed without the share site.
    if (!shareSite.empty()) {
        out += "  <meta property=\"og:url\" content=\"" + shareSite + "/s/" + id + "\">\n";
        out += "  <meta property=\"og:image\" content=\"" + shareSite + "/_static/og-default.png\">\n";
    }
    out += "  <meta name=\"twitter:card\" content=\"summary_large_image\">\n";
    if (sites.webFontService) {
        const std::string fonts = base(sites.webFontService);
        out += "  <link rel=\"preconnect\" href=\"" + fonts + "\">\n";
        // Browsers fetch fonts in anonymous CORS mode, and a connection opened without
        // "crossorigin" would not be reused for them. The hint is written only along with the
        // stylesheet that leads to those files.
        if (sites.webFontFiles) out += "  <link rel=\"preconnect\" href=\"" + base(sites.webFontFiles) + "\" crossorigin>\n";
        out += "  <link href=\"" + fonts + "/css2?family=Bungee&display=swap\" rel=\"stylesheet\">\n";
    }
    out += "  " + inlineCSS() + "\n</head>\n<body>\n";

    // The brand and the footer stay links even without a product site; "#" then keeps the visitor
    // on this page.
    const std::string productLink = product.empty() ? std::string("#") : product;
    out += "  <header>\n";
    out += "    <a class=\"brand\" href=\"" + productLink + "\">";
    if (!product.empty()) out += "<img class=\"brand-emblem\" src=\"" + product + "/ombrel.png?v=2\" alt=\"Ombrel\">";
    out += "<span class=\"brand-name\">Ombrel</span></a>\n";
    out += "    <div class=\"cta-group\">\n";
    // Uses the program's own address scheme rather than the share site, so it is written whether
    // or not any site is set.
    out += "      <a class=\"cta primary\" href=\"ombrel://share/" + id + "\">Open in Ombrel</a>\n";
    if (!product.empty()) out += "      <a class=\"cta secondary\" href=\"" + product + "\">Get Ombrel</a>\n";
    out += "    </div>\n  </header>\n";

    out += "  <main>\n    <div class=\"hero\">\n";
    out += "      <h1 class=\"hero-title\">" + name + "</h1>\n";
    out += "      <p class=\"hero-subtitle\">" + subtitle + "</p>\n";
    out += "    </div>\n    <section class=\"tree\">\n" + tree + "\n    </section>\n  </main>\n";

    out += "  <footer>\n    <a href=\"" + productLink + "\">Made with Ombrel</a> \u00b7 <br>\n";
    // Returning false stops the browser from following "#", which would scroll the page to the
    // top.
    out += "    <a href=\"#\" onclick=\"ombrelReport('" + id + "'); return false;\">Report this share</a>\n";
    out += "  </footer>\n";
    // The report goes to a path on whatever host serves this page. A cancelled prompt gives null,
    // which becomes an empty reason, so the report is sent in that case too. `ombrelHeroFail` is
    // called from the onerror attribute that `pageRow` writes, so its name and its two arguments
    // must match there.
    out += "  <script>\n"
           "    function ombrelReport(id) {\n"
           "      var reason = window.prompt('Reason for reporting (optional)') || '';\n"
           "      fetch('/api/report', {method: 'POST', headers: {'content-type': 'application/json'},\n"
           "                            body: JSON.stringify({id: id, reason: reason})})\n"
           "        .then(function (r) { alert(r.ok ? 'Reported. Thanks.' : 'Report failed'); })\n"
           "        .catch(function () { alert('Report failed'); });\n"
           "    }\n"
           "    function ombrelHeroFail(img, host) {\n"
           "      var box = document.createElement('div');\n"
           "      box.className = 'page-hero placeholder';\n";
    // Builds in the browser the same box that `placeholder` writes here, so the two need to change
    // together. Without a favicon service the script swaps the failed picture for an empty box.
    if (sites.faviconService)
        out += "      var icon = document.createElement('img');\n"
               "      icon.src = '" + base(sites.faviconService) + "/s2/favicons?domain=' + encodeURIComponent(host) + '&sz=128';\n"
               "      icon.alt = '';\n"
               "      icon.loading = 'lazy';\n"
               "      box.appendChild(icon);\n";
    out += "      img.replaceWith(box);\n"
           "    }\n"
           "  </script>\n</body>\n</html>\n";
    return out;
}

}  // namespace

// Forwards to the topic summary's escaping, so both renderers treat text alike.
std::string escape(const std::string& text) { return TopicSummaryRenderer::escape(text); }

std::string pageRow(const Page& page, const Sites& sites) {
    const std::string host = hostOf(page.url);
    std::string out = "<li class=\"page\">";
    // A picture that fails to load is replaced in the browser; one that is absent or not on the
    // web gets the placeholder at once. The host is filtered rather than escaped, because the
    // browser decodes entities in an attribute before running it as script, and an escaped quote
    // would end the string after all.
    if (page.heroImageURL && isWebAddress(*page.heroImageURL))
        out += "<img class=\"page-hero\" src=\"" + escape(page.heroImageURL->absoluteString()) +
               "\" alt=\"\" loading=\"lazy\" decoding=\"async\" onerror=\"ombrelHeroFail(this, '" + plainHost(host) +
               "')\">";
    else
        out += placeholder(sites, host);
    out += "<div class=\"page-meta\">";
    // Only web pages become links: a "javascript:" or local address stays text.
    if (isWebAddress(page.url))
        out += "<a class=\"page-title\" href=\"" + escape(page.url.absoluteString()) +
               "\" target=\"_blank\" rel=\"noopener\">" + escape(page.title) + "</a>";
    else
        out += "<span class=\"page-title\">" + escape(page.title) + "</span>";
    // The short summary wins whenever it is present, even if empty; the description is used only
    // when there is none. An empty result writes no paragraph.
    const std::string summary = escape(page.tldrSummary ? *page.tldrSummary : page.description.value_or(""));
    if (!summary.empty()) out += "<p class=\"page-summary\">" + summary + "</p>";
    // Shows the host alone, not the full address, and escapes it as ordinary text instead of
    // filtering it.
    out += "<span class=\"page-url\">" + escape(host) + "</span></div></li>";
    return out;
}

std::string renderSiteNode(const SiteNode& node, const Sites& sites) {
    // The first page stands for the whole site. A node without pages, or whose first page has no
    // host, falls back to its topic as the favicon domain.
    std::string host = node.pages.empty() ? std::string() : hostOf(node.pages.front().url);
    const std::string domain = host.empty() ? queryText(node.topic) : queryText(plainHost(host));
    const auto count = node.pages.size();
    std::string out = "<details class=\"site-node\" data-id=\"" + node.id.toString() + "\">\n<summary>";
    const auto favicon = faviconSource(sites, domain, 64);
    if (!favicon.empty()) out += "<img class=\"site-favicon\" src=\"" + favicon + "\" alt=\"\" loading=\"lazy\">";
    // The plural depends on the count: "1 page", but "0 pages" and "2 pages".
    out += "<span class=\"site-topic\">" + escape(node.topic) + "</span><span class=\"site-count\">" +
           std::to_string(count) + " page" + (count == 1 ? "" : "s") + "</span></summary>\n<ul class=\"pages\">\n";
    for (const auto& page : node.pages) out += pageRow(page, sites) + "\n";
    out += "</ul>\n</details>";
    return out;
}

std::string renderHierarchy(const std::vector<SiteNode>& siteNodes, const std::vector<Subtopic>& subtopics,
                            const Sites& sites) {
    // Groups by parent, the top level under no id; input order kept inside a group.
    std::unordered_map<std::string, std::vector<const SiteNode*>> nodesUnder;
    // The maps hold pointers into the two argument vectors, which is sound because neither vector
    // changes while the tree is built.
    std::unordered_map<std::string, std::vector<const Subtopic*>> subtopicsUnder;
    // The empty string stands for the top level and is the key the walk starts from.
    const auto key = [](const std::optional<Uuid>& id) { return id ? id->toString() : std::string(); };
    for (const auto& node : siteNodes) nodesUnder[key(node.subtopicId)].push_back(&node);
    for (const auto& subtopic : subtopics) subtopicsUnder[key(subtopic.parentId)].push_back(&subtopic);

    // Shared by the whole walk, not by one path through it, so a subtopic id that is listed twice
    // is written once, where it is first met.
    std::unordered_set<std::string> entered;
    // A named `std::function` lets the lambda call itself. With subtopic A at the top, B under A
    // and a site in B, the calls go from the empty key to A to B, and the site's markup comes back
    // wrapped in B and then in A.
    std::function<std::string(const std::string&)> level = [&](const std::string& parent) {
        std::vector<std::string> blocks;
        // At every level the sites come before the subtopics. Using find rather than [] avoids
        // adding an empty group for a parent that has none.
        if (const auto found = nodesUnder.find(parent); found != nodesUnder.end())
            for (const auto* node : found->second) blocks.push_back(renderSiteNode(*node, sites));
        if (const auto found = subtopicsUnder.find(parent); found != subtopicsUnder.end())
            for (const auto* subtopic : found->second) {
                const auto id = subtopic->id.toString();
                // A parent loop is cut where it would enter a subtopic a second time.
                if (!entered.insert(id).second) continue;
                blocks.push_back("<details class=\"subtopic\" open>\n<summary><span class=\"subtopic-name\">" +
                                 escape(subtopic->name) + "</span></summary>\n<div class=\"subtopic-body\">\n" +
                                 level(id) + "\n</div>\n</details>");
            }
        std::string out;
        // Line breaks go between blocks only, so an empty level gives an empty string.
        for (std::size_t i = 0; i < blocks.size(); ++i) out += (i ? "\n" : "") + blocks[i];
        return out;
    };
    return level(std::string());
}

std::string renderTopic(const TopicPayload& payload, const std::string& shareID, const Sites& sites) {
    // Counts the pages inside the site nodes, since a topic's total is taken from what its nodes
    // carry.
    std::size_t pages = 0;
    for (const auto& node : payload.siteNodes) pages += node.pages.size();
    const std::string subtitle = std::to_string(pages) + " pages across " + std::to_string(payload.siteNodes.size()) +
                                 " websites. Shared via Ombrel.";
    // The name and the subtitle are escaped here because `document` writes them unchanged; the
    // tree was escaped while it was being built.
    return document(escape(payload.branch.name), escape(subtitle),
                    renderHierarchy(payload.siteNodes, payload.subtopics, sites), shareID, sites);
}

std::string renderMap(const MapPayload& payload, const std::string& shareID, const Sites& sites) {
    std::string tree;
    for (std::size_t i = 0; i < payload.branches.size(); ++i) {
        const auto& branch = payload.branches[i];
        // A branch's own site nodes serve only as a list of ids. What is drawn comes from the
        // map's nodes, in the map's order, so an id that the map does not hold is left out, and a
        // node named by two branches appears in both.
        std::unordered_set<Uuid> own;
        for (const auto& node : branch.siteNodes) own.insert(node.id);
        // Holds copies, since `renderHierarchy` takes a vector of nodes and keeps pointers into
        // it; it lives until that call has returned.
        std::vector<SiteNode> nodes;
        for (const auto& node : payload.siteNodes)
            if (own.count(node.id)) nodes.push_back(node);
        if (i) tree += "\n";
        // The number shown is that of the nodes found in the map, so it agrees with the sites
        // drawn below it when all of them can be reached from the top level.
        tree += "<details class=\"branch\" open>\n<summary><span class=\"branch-name\">" + escape(branch.name) +
                "</span><span class=\"branch-meta\">" + std::to_string(nodes.size()) +
                " sites</span></summary>\n<div class=\"branch-body\">\n" +
                renderHierarchy(nodes, branch.subtopics, sites) + "\n</div>\n</details>";
    }
    // The page total comes from the map's own page list, unlike in `renderTopic`, where the pages
    // of the nodes are added up.
    const std::string subtitle = std::to_string(payload.branches.size()) + " topics, " +
                                 std::to_string(payload.pages.size()) + " pages. Shared via Ombrel.";
    return document(escape(payload.map.name), escape(subtitle), tree, shareID, sites);
}

// The text is put together on the first call and kept; later calls return a copy of it. The class
// names must match those written by the row, site, branch and frame code above.
std::string inlineCSS() {
    static const std::string css = [] {
        std::string text = R"CSS(<style>
*{box-sizing:border-box}
html,body{margin:0;padding:0}
body{font:15px/1.5 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,sans-serif;background:#fafafa;color:#1a1a1a;display:flex;flex-direction:column;min-height:100vh}
::-webkit-scrollbar{width:12px;height:12px}
::-webkit-scrollbar-track{background:rgba(0,0,0,.04)}
::-webkit-scrollbar-thumb{background:rgba(0,0,0,.2);border-radius:6px;border:3px solid transparent;background-clip:content-box}
::-webkit-scrollbar-thumb:hover{background:rgba(0,0,0,.4);background-clip:content-box}
header{display:flex;align-items:center;gap:16px;padding:16px 32px;border-bottom:1px solid #e5e5e5;background:#fff;position:sticky;top:0;z-index:10}
.brand{display:flex;align-items:center;gap:10px;flex:1;text-decoration:none}
.brand-emblem{width:36px;height:36px;object-fit:contain}
.brand-name{font-family:'Bungee',cursive;font-size:24px;color:@ACCENT@;line-height:1}
.cta-group{display:flex;gap:8px}
.cta{padding:8px 14px;border-radius:6px;font-size:14px;font-weight:500;text-decoration:none;transition:opacity .15s}
.cta.primary{background:@ACCENT@;color:#fff}
.cta.primary:hover{opacity:.85}
.cta.secondary{background:transparent;color:@ACCENT@;border:1px solid @ACCENT@}
.cta.secondary:hover{background:rgba(76,140,43,.06)}
main{max-width:900px;margin:0 auto;padding:24px 32px;width:100%;flex:1}
.hero{margin-bottom:32px}
.hero-title{font-size:32px;font-weight:700;color:#111;margin:0}
.hero-subtitle{color:#666;font-size:15px}
.tree{display:flex;flex-direction:column;gap:8px}
details.branch{background:#fff;border:1px solid #e5e5e5;border-radius:8px}
details.branch>summary{padding:14px 18px;background:#f6faf3;display:flex;align-items:center;gap:12px;cursor:pointer;list-style:none}
details.branch>summary::-webkit-details-marker{display:none}
details.branch>summary::before{content:"\25B8";color:@ACCENT@;transition:transform .15s}
details.branch[open]>summary::before{transform:rotate(90deg)}
.branch-name{font-weight:600;color:#111;font-size:17px;flex:1}
.branch-meta{color:#888;font-size:13px}
.branch-body{padding:8px;display:flex;flex-direction:column;gap:6px}
details.site-node{background:#fff;border:1px solid #e5e5e5;border-radius:8px}
details.site-node>summary{padding:12px 16px;display:flex;align-items:center;gap:12px;cursor:pointer;list-style:none}
details.site-node>summary::-webkit-details-marker{display:none}
details.site-node>summary::before{content:"\25B8";color:#999;transition:transform .15s}
details.site-node[open]>summary::before{transform:rotate(90deg);color:@ACCENT@}
.site-favicon{width:24px;height:24px;border-radius:4px}
.site-topic{font-weight:500;color:#111;flex:1}
.site-count{color:#888;font-size:13px}
ul.pages{list-style:none;margin:0;padding:8px 0;border-top:1px solid #f0f0f0}
li.page{display:flex;gap:14px;padding:10px 16px;border-radius:6px}
li.page:hover{background:#f9f9f9}
.page-hero{width:96px;height:64px;object-fit:cover;border-radius:4px;background:#f0f0f0;flex:none}
.page-hero.placeholder{display:flex;align-items:center;justify-content:center}
.page-hero.placeholder img{width:32px;height:32px}
.page-meta{flex:1;min-width:0}
.page-title{display:block;font-weight:500;color:#111;font-size:15px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;text-decoration:none}
a.page-title:hover{color:@ACCENT@;text-decoration:underline}
.page-summary{color:#555;font-size:13px;line-height:1.4;margin:2px 0;display:-webkit-box;-webkit-line-clamp:2;-webkit-box-orient:vertical;overflow:hidden}
.page-url{color:#999;font-size:12px}
footer{margin-top:48px;padding:24px 32px;text-align:center;color:#999;font-size:13px;border-top:1px solid #e5e5e5;background:#fff}
footer a{color:#999;text-decoration:none}
footer a:hover{color:@ACCENT@}
details.subtopic{background:transparent;border:none;margin:8px 0}
details.subtopic>summary{padding:8px 12px 8px 4px;display:flex;align-items:center;gap:8px;cursor:pointer;list-style:none}
details.subtopic>summary::-webkit-details-marker{display:none}
details.subtopic>summary::before{content:"\25B8";color:#999;transition:transform .15s}
details.subtopic[open]>summary::before{transform:rotate(90deg);color:@ACCENT@}
.subtopic-name{font-weight:600;color:#444;font-size:14px;text-transform:uppercase;letter-spacing:.02em}
.subtopic-body{padding-left:18px;border-left:2px solid #e5e5e5;margin-left:8px;display:flex;flex-direction:column;gap:8px}
@media (max-width:600px){
header{padding:12px 16px;flex-wrap:wrap}
.cta-group{width:100%;justify-content:flex-end;margin-top:8px}
main{padding:16px}
.hero-title{font-size:24px}
li.page{flex-direction:column}
li.page .page-hero{width:100%;height:140px}
}
</style>)CSS";
        // 8 is the length of the "@ACCENT@" marker. The search resumes where the colour was just
        // written, so the loop ends only as long as the colour does not contain the marker itself.
        for (auto at = text.find("@ACCENT@"); at != std::string::npos; at = text.find("@ACCENT@", at))
            text.replace(at, 8, kAccentColor);
        return text;
    }();
    return css;
}

}  // namespace ombrel::sharing::HTMLViewRenderer
