/*
 * Turns a site node into what its card draws: header text, character, and page tiles laid out in
 * body coordinates. content drives the path: it fixes the character and page count first, lets
 * them choose the body kind, and passes all of this to tiles. The functions keep no state between
 * calls, so the same node, date and scales lead through the same choices. Lengths are design units
 * multiplied by the card scale s. The separate topicDisplayName shortens topic names by whole
 * characters, not bytes.
 */
#include "App/Nodes/SiteNodeCardModel.h"

#include <algorithm>
#include <array>

#include "Platform/SiteIdentity.h"
#include "App/Nodes/CharacterOutline.h"
#include "Platform/UnicodeText.h"
#include "Models/NodeCharacter.h"
#include "Models/OmbrelDocURL.h"
#include "Models/SiteNode.h"
#include "Models/SiteNodeDisplayMode.h"

namespace ombrel {

namespace {

// Empty labels are dropped, so "a..b." gives "a" and "b", and a text of dots alone gives an empty
// list.
std::vector<std::string> splitLabels(const std::string& text) {
    std::vector<std::string> out;
    std::string part;
    for (char c : text) {
        if (c == '.') {
            if (!part.empty()) out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(part);
    return out;
}

// Needs count to be no larger than parts.size(): the start index is an unsigned subtraction and
// would wrap. displayDomain asks for 2 or 3 only once it has at least three labels.
std::string joinLast(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = parts.size() - count; i < parts.size(); ++i) {
        if (!out.empty()) out += '.';
        out += parts[i];
    }
    return out;
}

// Tells a registry label such as the "co" in "example.co.uk" from a site's own name. The match is
// exact, so the label must already be lower case.
bool isSecondLevelLabel(const std::string& label) {
    static const std::array<const char*, 10> labels = {"co", "com", "org", "net", "gov",
                                                       "edu", "ac",  "or",  "ne",  "go"};
    return std::any_of(labels.begin(), labels.end(), [&](const char* l) { return label == l; });
}

}  // namespace

namespace SiteNodeCard {

// The order matters: a file address is answered before any host is looked for, and a name from
// OmbrelDocURL takes precedence over the host.
std::string hostText(const SiteNode& node) {
    const Url url = node.url();
    if (url.isFileUrl()) return "filesystem";
    if (auto name = OmbrelDocURL::siteName(url)) return *name;
    return url.host().value_or("");
}

Content content(const SiteNode& node, const std::optional<Date>& viewingDate, double branchScale, double s,
                SiteNodeDisplayMode mode) {
    Content c;
    c.host = hostText(node);
    c.character = effectiveCharacter(node);
    // Looks at the stored character, not the effective one: a matured node whose seed character
    // floods the band still gets false here.
    c.storedCharacterFloods = node.character && floodsHeaderBand(*node.character);
    c.shownCount = shownPages(node, viewingDate).size();
    c.body = bodyKind(branchScale, c.character, c.shownCount, mode);
    c.tiles = tiles(node, viewingDate, s, c.character, c.body);
    return c;
}

Url address(const SiteNode& node) { return node.url(); }

std::string displayDomain(const std::string& host) {
    if (host.empty()) return "";
    if (SiteIdentity::isIpAddress(host)) return host;
    const auto parts = splitLabels(unicode::lowercased(host));
    std::string registered;
    // With one or two labels there is nothing to strip, and the host keeps its own letter case;
    // longer hosts come out lower-cased.
    if (parts.size() < 3) {
        registered = host;
    } else {
        const std::string& c = parts[parts.size() - 2];
        registered = isSecondLevelLabel(c) && unicode::characterCount(c) < 4 ? joinLast(parts, 3) : joinLast(parts, 2);
    }
    const auto labels = splitLabels(registered);
    if (labels.size() < 2) return registered;
    const std::string& name = labels.size() > 2 && isSecondLevelLabel(labels[labels.size() - 2])
                                  ? labels[labels.size() - 3]
                                  : labels[labels.size() - 2];
    // A name of one or two characters says too little alone, so "x.com" stays "x.com" instead of
    // becoming "x".
    return unicode::characterCount(name) < 3 ? registered : name;
}

// A stored character decides alone: plain means none, even for a mature node, and others draw at
// full strength. Without one, the strength grows with maturity: 3 or less gives none, 4 gives 1/7,
// and 10 or more gives 1.
std::optional<EffectiveCharacter> effectiveCharacter(const SiteNode& node) {
    if (node.character) {
        if (*node.character == NodeCharacter::plain) return std::nullopt;
        return EffectiveCharacter{*node.character, 1.0};
    }
    if (node.maturity <= 3) return std::nullopt;
    // Without a seed character the pick depends on the node's id alone, not on its pages or
    // maturity, so growing maturity changes the strength but not the style.
    const NodeCharacter seed = node.seedCharacter ? *node.seedCharacter : kVisualNodeCharacters[stableSeed(node.id) % 4];
    return EffectiveCharacter{seed, static_cast<double>(std::min<std::int64_t>(node.maturity, 10) - 3) / 7.0};
}

std::vector<Page> shownPages(const SiteNode& node, const std::optional<Date>& viewingDate) {
    return viewingDate ? node.pagesAt(*viewingDate) : node.deckPages();
}

std::vector<Url> pageUrls(const SiteNode& node, const std::optional<Date>& viewingDate) {
    auto pages = shownPages(node, viewingDate);
    // Only past pages are sorted; the present keeps the deck's own order. The sort is stable, so
    // pages with equal visit times stay in the order pagesAt gave them.
    if (viewingDate)
        std::stable_sort(pages.begin(), pages.end(),
                         [](const Page& a, const Page& b) { return b.lastVisitedAt < a.lastVisitedAt; });
    std::vector<Url> out;
    for (const Page& p : pages) out.push_back(p.url);
    return out;
}

// The checks go from strongest to weakest: a small topic scale overrides everything, then a
// flooding character with at most one page, and only then does the display mode count.
CardBodyKind bodyKind(double branchScale, const std::optional<EffectiveCharacter>& character, std::size_t shownCount,
                      SiteNodeDisplayMode mode) {
    if (branchScale < 0.95) return CardBodyKind::singleFilled;
    if (character && floodsHeaderBand(character->style) && shownCount <= 1) return CardBodyKind::singleFilled;
    return mode == SiteNodeDisplayMode::mosaic ? CardBodyKind::mosaic : CardBodyKind::thumbstack;
}

// Only cloud and spiky reach past the card. Any other style gives 0, which tiles treats like no
// character. A cloud at intensity 0.5 and s = 1 reaches 4.
double outlineExtent(double s, const std::optional<EffectiveCharacter>& character) {
    if (!character) return 0;
    const double k = character->style == NodeCharacter::cloud ? 8 : character->style == NodeCharacter::spiky ? 7 : 0;
    return s * k * character->intensity;
}

std::vector<CardTile> tiles(const SiteNode& node, const std::optional<Date>& viewingDate, double s,
                            const std::optional<EffectiveCharacter>& character, CardBodyKind kind) {
    const auto urls = pageUrls(node, viewingDate);
    const bool live = !viewingDate.has_value();
    const double extent = outlineExtent(s, character);
    // A card without a reaching outline keeps a 4s margin around its tiles; with one, the tiles
    // run out under the outline instead.
    const double inset = extent > 0 ? 0 : 4 * s;
    const double bodyW = kWidth * s, bodyH = (kHeight - kHeaderHeight) * s;
    std::vector<CardTile> out;
    // One small tile of the node's own address, centred below an 8s spacer.
    auto singlePage = [&] {
        const double w = 84 * s, h = 59 * s;
        out.push_back({{(bodyW - w) / 2, 8 * s, w, h}, node.url(), live});
    };
    switch (kind) {
        case CardBodyKind::singleFilled: {
            if (urls.empty()) {
                singlePage();
                break;
            }
            // Width gains the extent on both sides but height only once, since the tile's top
            // stays at the body's top. At s = 1 an extent of 8 gives 156 × 94 at x = -8; no extent
            // gives 132 × 78 at x = 4.
            const double w = bodyW - 2 * inset + 2 * extent, h = bodyH - 2 * inset + extent;
            out.push_back({{(bodyW - w) / 2, inset, w, h}, urls[0], live});
            break;
        }
        case CardBodyKind::mosaic: {
            const double innerW = bodyW + 2 * extent, innerH = bodyH + extent;
            const double x0 = (bodyW - innerW) / 2 + inset;
            if (urls.empty()) break;
            if (urls.size() == 1) {
                out.push_back({{x0, inset, innerW - 2 * inset, innerH - 2 * inset}, urls[0], live});
                break;
            }
            // The first page takes two thirds and up to four more share a side column. At s = 1
            // without an outline, available is 128, the tiles are about 85.3 and 42.7 wide, and
            // with the gap of 2 the row is 130 wide and starts at x = 5.
            const double available = innerW - 3 * inset;
            const double mainW = available * 2 / 3, sideW = available / 3, H = innerH - 2 * inset;
            const double gap = 2 * s;
            const double rowW = mainW + gap + sideW;
            const double left = (bodyW - rowW) / 2;
            out.push_back({{left, inset, mainW, H}, urls[0], live});
            // At least two pages are present here, so n is 1 to 4 and the division below has a
            // nonzero divisor. Four side tiles in a height of 78 are (78 - 6) / 4 = 18 high each.
            const std::size_t n = std::min<std::size_t>(urls.size() - 1, 4);
            const double sideH = (H - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
            for (std::size_t i = 0; i < n; ++i)
                out.push_back({{left + mainW + gap, inset + static_cast<double>(i) * (sideH + gap), sideW, sideH},
                               urls[i + 1], false});
            break;
        }
        case CardBodyKind::thumbstack: {
            const std::size_t shown = urls.size();
            const double spacer = shown < 2 ? 8 * s : shown < 4 ? 4 * s : 2 * s;
            // Covers both no page and one page, and shows the node's own address rather than the
            // page's.
            if (shown < 2) {
                const double w = 84 * s, h = 59 * s;
                out.push_back({{(bodyW - w) / 2, spacer, w, h}, node.url(), live});
                break;
            }
            const std::size_t n = std::min<std::size_t>(shown, 4);
            // Five or more pages add one blank card behind the four real ones, and the frame width
            // must count it. Six pages at s = 1 give m = 5, a width of 100 and x0 = 12.
            const std::size_t m = shown >= 5 ? n + 1 : n;
            const double frameW = 84 * s + 4 * s * static_cast<double>(m - 1);
            // The stack sits left of centre to leave room for the page count beside it.
            const double x0 = (bodyW - frameW) / 2 - 8 * s, y0 = spacer;
            if (shown >= 5)
                out.push_back({{x0 + 4 * s * static_cast<double>(n), y0 + 4 * s * static_cast<double>(n), 84 * s, 59 * s},
                               Url(), false});
            // Counts down so that the first page is added last and lies on top, each deeper card
            // 4s further right and down. Only that top card may use the live picture.
            for (std::size_t i = n; i-- > 0;)
                out.push_back({{x0 + 4 * s * static_cast<double>(i), y0 + 4 * s * static_cast<double>(i), 84 * s, 59 * s},
                               urls[i], i == 0 && live});
            break;
        }
    }
    return out;
}

// A negative count gives 0. Seven hidden children draw 5 dots on the top or bottom edge and 2 on a
// side edge.
int stubCount(int hiddenChildren, StubEdge edge) {
    const int most = edge == StubEdge::top || edge == StubEdge::bottom ? kMaxStubs : kMaxVerticalStubs;
    return std::clamp(hiddenChildren, 0, most);
}

}  // namespace SiteNodeCard

std::string topicDisplayName(const std::string& name) {
    if (unicode::characterCount(name) <= 36) return name;
    const auto chars = unicode::characters(name);
    // 36 stands for "no space found". A 40-character name whose last early space is at index 30
    // keeps its first 30 characters, without that space.
    std::size_t lastSpace = 36;
    for (std::size_t i = 0; i < 36; ++i)
        if (chars[i] == " ") lastSpace = i;
    std::string kept;
    const std::size_t keep = lastSpace == 36 ? 36 : lastSpace;
    for (std::size_t i = 0; i < keep; ++i) kept += chars[i];
    // A cut that leaves nothing but blanks would show "…" alone: keep the 36 instead.
    if (unicode::trimWhitespaceAndNewlines(kept).empty()) {
        kept.clear();
        for (std::size_t i = 0; i < 36; ++i) kept += chars[i];
    }
    return kept + "\u2026";
}

}  // namespace ombrel
