// The plain-text dump of the whole graph, for people to read: written at start-up where
// the user asked for it (a file named in the environment, or the detailed log), and
// nowhere by default.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphDumpFile.h"

#include "Platform/BackgroundPriority.h"
#include "Platform/DataFolders.h"
#include "Platform/Log.h"
#include "Platform/MemoryRelease.h"
#include "Platform/UnicodeText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace ombrel {

using platform::logLine;

namespace {

// Formats in UTC through gmtime_r, which is what makes the literal +0000 true. It fills the
// caller's own struct rather than a shared one, which matters because dumps are made on the main
// thread and on the store's.
std::string dumpDate(const Date& date) {
    // Floor rounds towards the past, where a bare cast would round towards zero: -0.5 becomes -1
    // and prints as 1969-12-31 23:59:59, not as midnight of 1970.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

std::string dumpDate(const std::optional<Date>& date) { return date ? dumpDate(*date) : std::string("nil"); }

std::string dumpId(const std::optional<Uuid>& id) { return id ? id->toString() : std::string("nil"); }

std::string flag(bool value) { return value ? "true" : "false"; }

/// The shortest decimal text that reads back as the same double, always with a
/// fraction or an exponent ("0.0", "2.356194490192345").
std::string dumpAngle(double value) {
    char text[64];
    // to_chars writes no terminating zero, so the string is cut at result.ptr. The shortest form
    // of a double fits easily in 64 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    // A whole number comes out bare, so 3 becomes "3.0". The 'n' in the set catches "inf" and
    // "nan", which must not get a fraction.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// The dots are added whether or not anything was cut: an empty summary shows as "...", so they do
// not prove that more text follows.
std::string summary(const std::string& text, std::size_t characters) {
    return unicode::prefixCharacters(text, characters) + "...";
}

/// An address as the dump shows it: origin and path, never a query or fragment.
std::string dumpUrl(const Url& url) { return url.redactedForLog(); }

// Works from its arguments alone and touches no graph, so a background job can run it on a copy.
// Deleted topics, subtopics and pages are listed too, marked by their deletedAt.
std::string dumpTextOf(const std::vector<Branch>& branches_, const Date& timestamp) {
    std::string out;
    auto line = [&](const std::string& text) {
        out += text;
        out += '\n';
    };
    line("=== MINDMAP DUMP ===");
    line("Timestamp: " + dumpDate(timestamp));
    line("Total branches: " + std::to_string(branches_.size()));
    // Counted in a pass of its own because the total stands in the header, ahead of the topics.
    std::size_t active = 0;
    for (const auto& branch : branches_)
        if (!branch.deletedAt) ++active;
    line("Active branches (deletedAt == nil): " + std::to_string(active));
    line("");
    // The number shown is the position in the list, deleted topics included, so the last one can
    // be higher than the active count suggests.
    for (std::size_t i = 0; i < branches_.size(); ++i) {
        const Branch& branch = branches_[i];
        line("--- BRANCH " + std::to_string(i) + " ---");
        line("  ID: " + branch.id.toString());
        line("  Name: " + branch.name);
        line("  isHidden: " + flag(branch.isHidden));
        line("  isPinned: " + flag(branch.isPinned));
        line("  deletedAt: " + dumpDate(branch.deletedAt));
        line("  createdAt: " + dumpDate(branch.createdAt));
        line("  lastInteractedAt: " + dumpDate(branch.lastInteractedAt));
        line("  angle: " + dumpAngle(branch.angle));
        line("  Total siteNodes: " + std::to_string(branch.siteNodes.size()));
        line("  Active siteNodes (deletedAt == nil): " + std::to_string(branch.activeSiteNodes().size()));
        line("  contentSummary: " + summary(branch.contentSummary, 200));
        line("  semanticKeywords: " + branch.semanticKeywords);
        line("  needsRefinement: " + flag(branch.needsRefinement));
        line("  Total subtopics: " + std::to_string(branch.subtopics.size()));
        line("  Active subtopics: " + std::to_string(branch.activeSubtopics().size()));
        for (std::size_t k = 0; k < branch.subtopics.size(); ++k) {
            const Subtopic& subtopic = branch.subtopics[k];
            line("    SUBTOPIC " + std::to_string(k) + ":");
            line("      ID: " + subtopic.id.toString());
            line("      Name: " + subtopic.name);
            line("      parentId: " + dumpId(subtopic.parentId));
            line("      deletedAt: " + dumpDate(subtopic.deletedAt));
            line("      contentSummary: " + summary(subtopic.contentSummary, 100));
        }
        for (std::size_t k = 0; k < branch.siteNodes.size(); ++k) {
            const SiteNode& node = branch.siteNodes[k];
            line("    PAGE " + std::to_string(k) + ":");
            line("      ID: " + node.id.toString());
            line("      Title: " + node.title());
            line("      URL: " + dumpUrl(node.url()));
            line("      deletedAt: " + dumpDate(node.deletedAt));
            line("      parentId: " + dumpId(node.parentId));
            line("      subtopicId: " + dumpId(node.subtopicId));
            line("      contentSummary: " + summary(node.contentSummary, 100));
            line("      pages count: " + std::to_string(node.pages.size()));
            line("      activePages count: " + std::to_string(node.activePages().size()));
            for (std::size_t j = 0; j < node.pages.size(); ++j) {
                const Page& page = node.pages[j];
                line("        PAGE ENTRY " + std::to_string(j) + ": " + page.title + " - " + dumpUrl(page.url) +
                     " (deleted: " + flag(page.deletedAt.has_value()) + ")");
            }
        }
        line("");
    }
    return out;
}

void writeDump(const std::filesystem::path& file, const std::string& text) {
    // A failed write ends as a log line and goes no further: the dump is an aid for people and
    // must not break the start-up or the store's job that runs it.
    try {
        // The dump lists every site the user visited: readable by the owner only.
        platform::writeFileAtomically(file, text);
        logLine("📊 Mindmap dump written to: " + file.string());
    } catch (const std::exception& error) {
        logLine(std::string("❌ Failed to write mindmap dump: ") + error.what());
    }
}

// Hands the text over one line at a time. "a\n\nb\n" gives "a", an empty line and "b"; from then
// equals the size, so the final newline adds no empty line.
void writeToDetailLog(const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        // A last line without a newline runs to the end of the text; from then passes the size and
        // the loop stops.
        const std::size_t until = end == std::string::npos ? text.size() : end;
        platform::logDetailLine(std::string_view(text).substr(from, until - from));
        from = until + 1;
    }
}

}  // namespace

// The first match wins: the environment's file, the variable, then the detailed log. detailLog
// stays false once a file is chosen, and a variable set to nothing counts as unset.
MindmapDumpTarget mindmapDumpTarget(const MindmapGraphEnvironment& environment) {
    MindmapDumpTarget target;
    if (environment.dumpFile) {
        target.file = environment.dumpFile;
    } else if (const char* named = std::getenv("OMBREL_MINDMAP_DUMP"); named && *named) {
        target.file = std::filesystem::path(named);
    } else {
        target.detailLog = platform::detailLogEnabled();
    }
    return target;
}

// The text is built only inside the branch taken, so a target with neither costs nothing.
void writeMindmapDump(const MindmapDumpTarget& target, const std::vector<Branch>& branches, const Date& timestamp) {
    if (target.file) return writeDump(*target.file, dumpTextOf(branches, timestamp));
    if (target.detailLog) writeToDetailLog(dumpTextOf(branches, timestamp));
}

std::string MindmapGraph::dumpText() const { return dumpTextOf(branches_, Date::now()); }

void MindmapGraph::dumpToFile() const { writeMindmapDump(mindmapDumpTarget(env_), branches_, Date::now()); }

// Writes where the caller says, without consulting the configured target.
void MindmapGraph::dumpToFile(const std::filesystem::path& file) const { writeDump(file, dumpText()); }

void MindmapGraph::dumpToFileInBackground() {
    const auto target = mindmapDumpTarget(env_);
    // Checked before the copy below, so the usual start without a dump does not duplicate the map.
    if (!target.any()) return;
    // The job reads this snapshot while the graph's own topics may go on changing. Sharing it by
    // pointer keeps copies of the job cheap.
    auto branches = std::make_shared<const std::vector<Branch>>(branches_);
    const Date timestamp = Date::now();  // the clock is read on the main thread
    store_->runInBackground([branches, target, timestamp] { writeMindmapDump(target, *branches, timestamp); });
}

// Takes a list already copied on the store's thread, so the main thread copies no topics here.
void MindmapGraph::dumpLoadedMapInBackground(std::shared_ptr<const std::vector<Branch>> branches, Date timestamp) {
    // Target and yields are read now, so the job never touches env_. The list is moved onward when
    // this runs, so it can be called only once.
    auto write = [store = store_.get(), branches = std::move(branches), target = mindmapDumpTarget(env_), timestamp,
                  yields = env_.backgroundLoadYields]() mutable {
        store->runInBackground([branches = std::move(branches), target, timestamp, yields]() mutable {
            const auto writeIt = [&] { writeMindmapDump(target, *branches, timestamp); };
            // About a second of a core on a large map that nobody waits for: below the window's.
            if (yields) platform::runAtBackgroundPriority(writeIt);
            else writeIt();
            // Let go before the memory is released: while the job still held the list, its memory
            // could not go back to the system.
            branches.reset();
            platform::releaseFreeMemory();
        });
    };
    // A hold postpones the dump until whoever set it calls what it is given. It is cleared before
    // being called, so it serves one dump. The guard ties the postponed call to the graph's
    // lifetime, since write carries a plain pointer to the store.
    if (auto hold = std::move(dumpHold_)) {
        dumpHold_ = nullptr;
        hold(alive_.guard(std::move(write)));
        return;
    }
    write();
}

}  // namespace ombrel
