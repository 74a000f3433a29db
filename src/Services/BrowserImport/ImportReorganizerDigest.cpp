// The plain-text picture of a whole plan that the AI review reads.

#include "Services/BrowserImport/ImportReorganizer.h"

#include "Platform/UnicodeText.h"

namespace ombrel::import_reorganizer {

namespace {

// The ellipsis comes on top of this limit, so a shortened title is 101 characters long.
constexpr std::size_t kShownTitleCharacters = 100;

// The length is measured after the title has been put on one line. A title of exactly 100
// characters comes back whole; one of 101 becomes its first 100 plus the ellipsis.
std::string shownTitle(const std::string& title) {
    std::string line = unicode::singleLine(title);
    if (unicode::characterCount(line) <= kShownTitleCharacters) return line;
    return unicode::prefixCharacters(line, kShownTitleCharacters) + "\u2026";
}

std::string countText(std::size_t count) {
    return " (" + std::to_string(count) + (count == 1 ? " page)" : " pages)");
}

// One writer serves the whole plan: emitted runs on across topics and subtopics, so maxPages
// limits the digest as a whole and not each heading.
struct DigestWriter {
    std::vector<std::string> lines;
    std::size_t emitted = 0;
    std::size_t maxPages;

    void emitPages(const std::vector<PlanSiteNode>& siteNodes, const std::string& indent) {
        for (const auto& node : siteNodes) {
            for (const auto& page : node.pages) {
                // Leaves both loops at once. Headings are pushed without this check, so topics and
                // subtopics past the limit still appear with their counts.
                if (emitted >= maxPages) return;
                lines.push_back(indent + node.domain + ": " + shownTitle(page.title));
                ++emitted;
            }
        }
    }

    // At depth 1 the heading is indented by two spaces and its pages by four; each nested level
    // adds two more.
    void emitSubtopic(const PlanSubtopic& subtopic, std::size_t depth) {
        const std::string indent(depth * 2, ' ');
        lines.push_back(indent + "Subtopic: " + subtopic.name + countText(import_plan::pageCount(subtopic)));
        emitPages(subtopic.siteNodes, indent + "  ");
        for (const auto& nested : subtopic.subtopics) emitSubtopic(nested, depth + 1);
    }
};

}  // namespace

std::string fullDigest(const ImportPlan& plan, std::size_t maxPages) {
    DigestWriter writer{{"Map: " + plan.mapName}, 0, maxPages};
    std::size_t total = 0;
    for (const auto& topic : plan.topics) {
        const std::size_t count = import_plan::pageCount(topic);
        total += count;
        writer.lines.push_back("Topic: " + topic.name + countText(count));
        writer.emitPages(topic.siteNodes, "  ");
        for (const auto& sub : topic.subtopics) writer.emitSubtopic(sub, 1);
    }
    // The comparison also keeps the unsigned subtraction from wrapping. With 120 pages and a limit
    // of 100 the note says +20; with exactly 100 there is no note.
    if (total > maxPages) {
        writer.lines.push_back("  \u2026 (+" + std::to_string(total - maxPages) + " more pages not shown)");
    }
    std::string text;
    for (std::size_t i = 0; i < writer.lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += writer.lines[i];
    }
    return text;
}

}  // namespace ombrel::import_reorganizer
