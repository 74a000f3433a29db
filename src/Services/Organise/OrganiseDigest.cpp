/*
 * Writes the live topics of one map as an indented outline for an agent, each item under a short
 * handle cut from its id. build gathers the ids first, because the length of a handle depends on
 * the other ids: handleLengths sorts them and makes each handle just long enough to differ from
 * its neighbours. Writer then cuts the handles and formats the lines, with names passed through
 * quotedLine. handleTable makes the same cut for a given list of ids, so its handles agree with an
 * outline only when both start from the same set.
 */
#include "Services/Organise/OrganiseDigest.h"

#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace ombrel::organise_digest {

namespace {

constexpr std::size_t kMinHandle = 8;
// An id's text is 32 hex digits and 4 hyphens; the shortest handle is the first group, up to the
// first hyphen.
constexpr std::size_t kFullId = 36;
constexpr std::size_t kTitleCharacters = 80;

std::string lowerIdText(const Uuid& id) {
    std::string text = id.toString();
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}


std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Whether the text is already one plain line of at most `maxBytes` printable ASCII
// characters, with no blank at either end or twice in a row and no marker: what the
// careful (and far slower) Unicode path would give back unchanged. Most titles are.
bool isPlainLine(std::string_view text, std::size_t maxBytes) {
    // The limit is in bytes, which equals characters here because anything outside ASCII is
    // refused further down.
    if (text.empty() || text.size() > maxBytes || text.front() == ' ' || text.back() == ' ') return false;
    char previous = 0;
    for (const char c : text) {
        // Bytes of multi-byte characters fail in either case: they are negative where char is
        // signed and above 0x7E where it is not.
        if (c < 0x20 || c > 0x7E || (c == ' ' && previous == ' ')) return false;
        if ((c == '<' || c == '>') && previous == c) return false;
        previous = c;
    }
    return true;
}

// A name or title as it may stand between the outline's quotes: one line, no markers,
// its backslashes and quotes escaped so that it cannot end its quotes or its line.
std::string quotedLine(std::string_view text) {
    const std::string line = isPlainLine(text, kTitleCharacters) ? std::string(text) : AIText::untrustedTitle(text);
    std::string out = "\"";
    for (const char c : line) {
        // A name such as a"b comes out as "a\"b". The escapes are added after the length check, so
        // the quoted text can be longer than the limit.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string displayTitle(const std::string& title) {
    if (isPlainLine(title, kTitleCharacters)) return title;
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(title);
    // The limit counts characters, not bytes. A title of 81 characters keeps its first 80 and
    // gains an ellipsis, while one of exactly 80 is left whole.
    if (unicode::characterCount(trimmed) <= kTitleCharacters) return trimmed;
    return unicode::prefixCharacters(trimmed, kTitleCharacters) + "\xE2\x80\xA6";
}

std::string hostOf(const SiteNode& node) {
    const Url url = node.url();
    // File URLs are answered first, with a fixed word in place of a host.
    if (url.isFileUrl()) return "filesystem";
    return unicode::lowercased(url.host().value_or(std::string()));
}

class Writer {
public:
    explicit Writer(const std::vector<std::pair<Uuid, std::size_t>>& lengths) {
        lengths_.reserve(lengths.size());
        for (const auto& [id, length] : lengths) lengths_.emplace(id, length);
    }

    std::string handle(const Uuid& id) const {
        const auto it = lengths_.find(id);
        std::string text = lowerIdText(id);
        // An id that was not in the list given to the constructor still gets a handle, of the
        // least length, but nothing then ensures that it is unique.
        text.resize(it != lengths_.end() ? it->second : kMinHandle);
        return text;
    }

    // The deck comes from the caller, so the page count in the site's line and the page lines
    // below it are drawn from the same list.
    void appendLines(const SiteNode& node, const std::vector<Page>& deck, const std::string& indent,
                     std::vector<std::string>& lines) const {
        const std::string host = hostOf(node);
        lines.push_back(indent + "site [" + handle(node.id) + "] " + (isPlainLine(host, kTitleCharacters) ? host : AIText::untrustedTitle(host)) +
                        " \xE2\x80\x94 " + counted(deck.size(), "page"));
        for (const auto& page : deck) {
            lines.push_back(indent + "  page [" + handle(page.id) + "] " + quotedLine(displayTitle(page.title)) +
                            (page.pinnedAt ? " (pinned)" : ""));
        }
    }

private:
    std::unordered_map<Uuid, std::size_t> lengths_;
};

}  // namespace

namespace {

// The number of leading characters two ids' texts share, read off their bytes: the
// nibbles they share, and the hyphens among them.
std::size_t sharedTextPrefix(const Uuid& a, const Uuid& b) {
    const auto& x = a.bytes();
    const auto& y = b.bytes();
    std::size_t nibbles = 0;
    while (nibbles < 32) {
        const std::uint8_t left = x[nibbles / 2], right = y[nibbles / 2];
        // Each byte holds two digits, the high nibble first, as in the text.
        const bool high = nibbles % 2 == 0;
        if ((high ? left >> 4 : left & 0xF) != (high ? right >> 4 : right & 0xF)) break;
        ++nibbles;
    }
    std::size_t hyphens = 0;
    // A hyphen follows digits 8, 12, 16 and 20, and is shared once the digits before it are. Ids
    // alike in their first 9 digits share 10 characters; equal ids share all 36.
    for (const std::size_t at : {8u, 12u, 16u, 20u})
        if (nibbles >= at) ++hyphens;
    return nibbles + hyphens;
}

// Each id with the length of its handle, in byte order (the order of the ids' texts).
std::vector<std::pair<Uuid, std::size_t>> handleLengths(std::vector<Uuid> ids) {
    // In sorted order the longest shared prefix is with a direct neighbour, so two comparisons per
    // id do the work of comparing it with all the others.
    std::sort(ids.begin(), ids.end());
    std::vector<std::pair<Uuid, std::size_t>> lengths;
    lengths.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::size_t length = kMinHandle;
        // One character past the shared part is what tells two ids apart: 10 shared characters
        // give a handle of 11. A repeated id would ask for 37, which the cap below brings back to
        // 36.
        if (i > 0) length = std::max(length, sharedTextPrefix(ids[i], ids[i - 1]) + 1);
        if (i + 1 < ids.size()) length = std::max(length, sharedTextPrefix(ids[i], ids[i + 1]) + 1);
        lengths.emplace_back(ids[i], std::min(length, kFullId));
    }
    return lengths;
}

}  // namespace

std::unordered_map<Uuid, std::string> handleTable(const std::vector<Uuid>& ids) {
    std::unordered_map<Uuid, std::string> table;
    for (const auto& [id, length] : handleLengths(ids)) table[id] = lowerIdText(id).substr(0, length);
    return table;
}

std::string build(const std::vector<Branch>& branches, std::int64_t mapId) {
    std::vector<const Branch*> topics;
    for (const auto& branch : branches)
        if (branch.mapId == mapId && branch.isLive()) topics.push_back(&branch);

    // Takes in subtopics, sites and pages along with the topics, so a handle is distinct across
    // all kinds of item and not just within its own.
    std::vector<Uuid> ids;
    for (const auto* topic : topics) {
        ids.push_back(topic->id);
        for (const auto& sub : topic->subtopics)
            if (!sub.deletedAt) ids.push_back(sub.id);
        for (const auto& node : topic->siteNodes) {
            if (!node.isLive()) continue;
            ids.push_back(node.id);
            for (const auto& page : node.pages)
                if (page.isLive()) ids.push_back(page.id);
        }
    }
    const Writer writer(handleLengths(std::move(ids)));

    std::vector<std::string> lines;
    lines.push_back("map: " + counted(topics.size(), "topic"));
    for (const auto* topic : topics) {
        std::vector<const SiteNode*> liveNodes;
        std::vector<std::vector<Page>> decks;
        std::size_t pageCount = 0;
        for (const auto& node : topic->siteNodes) {
            if (!node.isLive()) continue;
            liveNodes.push_back(&node);
            // Each deck is fetched once and kept at the same index as its node; the topic's page
            // total and the lines written later both use it.
            decks.push_back(node.deckPages());
            pageCount += decks.back().size();
        }
        std::vector<std::string> flags;
        if (topic->isPinned) flags.push_back("pinned");
        if (topic->isCollapsed) flags.push_back("collapsed");
        const std::string flagText =
            flags.empty() ? std::string() : " (" + AIText::joined(flags, ", ") + ")";
        lines.push_back("topic [" + writer.handle(topic->id) + "] " + quotedLine(topic->name) + flagText + " \xE2\x80\x94 " +
                        counted(liveNodes.size(), "site") + ", " + counted(pageCount, "page"));

        std::unordered_set<Uuid> liveSubtopics;
        for (const auto& sub : topic->subtopics)
            if (!sub.deletedAt) liveSubtopics.insert(sub.id);
        for (std::size_t i = 0; i < liveNodes.size(); ++i) {
            const auto* node = liveNodes[i];
            // A site whose subtopic is deleted or unknown is listed directly under the topic;
            // otherwise it would be counted in the topic's line but appear nowhere.
            if (!node->subtopicId || !liveSubtopics.count(*node->subtopicId))
                writer.appendLines(*node, decks[i], "  ", lines);
        }
        for (const auto& sub : topic->subtopics) {
            if (sub.deletedAt) continue;
            lines.push_back("  subtopic [" + writer.handle(sub.id) + "] " + quotedLine(sub.name));
            // Going through the topic's live sites again for each subtopic keeps them in the
            // topic's own order.
            for (std::size_t i = 0; i < liveNodes.size(); ++i)
                if (liveNodes[i]->subtopicId == sub.id) writer.appendLines(*liveNodes[i], decks[i], "    ", lines);
        }
    }
    std::string outline;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) outline += '\n';
        outline += lines[i];
    }
    // The sentence about handles stays outside the text handed to AIText::untrusted, which holds
    // only the outline with its user-given names.
    return "Handles in [brackets] are short ids \xE2\x80\x94 pass them as the id fields of propose_reorganization ops.\n" +
           AIText::untrusted(outline);
}

}  // namespace ombrel::organise_digest
