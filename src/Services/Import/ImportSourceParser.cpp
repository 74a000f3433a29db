/*
 * Sends a source to the parser for its browser and gathers what comes back into one result.
 * Chromium-type sources give bookmarks, while Firefox adds its open tabs after them; the order of
 * the `append` calls is the order of the links. Problems do not stop the reading, and the first
 * one noted is kept. The access probe comes last because it matters only when no link was found.
 */
#include "Services/Import/ImportSourceParser.h"

#include "Services/Import/ChromiumParser.h"
#include "Platform/FileAccess.h"
#include "Services/Import/FirefoxParser.h"
#include "Services/Import/SafariParser.h"

namespace ombrel::ImportSourceParser {

namespace {

/// Nothing came of a source: tells whether its bookmarks file exists but may not be read.
void probeAccess(const DetectedBrowser& record, ImportReadResult& out) {
    // One link is enough to skip the probe: the source was evidently readable, at least in part.
    if (!out.items.empty() || !record.bookmarksPath) return;
    std::error_code error;
    // The `error_code` form reports a failed lookup without throwing. On a false answer
    // `accessDenied` stays as it was.
    if (!std::filesystem::exists(*record.bookmarksPath, error)) return;
    out.accessDenied = platform::FileAccess::isPermissionDenied(platform::FileAccess::probeRead(*record.bookmarksPath));
}

}  // namespace

ImportReadResult parseAll(const DetectedBrowser& browser, const std::optional<std::string>& profileDirectory) {
    ImportReadResult out;
    // A locked record is answered before any of its files is opened.
    if (browser.accessLocked) {
        out.accessDenied = true;
        return out;
    }
    const DetectedBrowser record = profileDirectory ? browser.selecting(*profileDirectory) : browser;
    const std::string name(browserSourceDisplayName(record.source));
    switch (record.source) {
        case BrowserSource::safari: {
            auto read = SafariParser::parse(record);
            // A refusal is never handed on together with a partial list. Safari returns here
            // directly, so its parser's own flag stands and the probe below is not run.
            if (read.accessDenied) read.items.clear();
            return read;
        }
        case BrowserSource::chrome:
        case BrowserSource::chromium:
        case BrowserSource::brave:
            if (record.bookmarksPath) {
                const auto file = platform::FileAccess::readWhole(*record.bookmarksPath);
                // No bytes and not too large leaves the result empty, and `probeAccess` then finds
                // out whether the system refused the file.
                if (file.bytes) {
                    out.append(ChromiumParser::parseBookmarks(*file.bytes, record.source));
                } else if (file.tooLarge) {
                    out.problem = name + "'s bookmarks file is too large to import.";
                }
            }
            break;
        case BrowserSource::firefox:
            if (record.bookmarksPath) out.append(FirefoxParser::readBookmarks(*record.bookmarksPath));
            if (record.tabsPath) {
                const auto file = platform::FileAccess::readWhole(*record.tabsPath, FirefoxParser::kMaxSessionBytes);
                // Empty both when there were no bytes and when they did not decompress; the branch
                // below tells the two apart.
                const auto content = file.bytes ? FirefoxParser::decompressMozLz4(*file.bytes) : std::nullopt;
                if (content) {
                    out.append(FirefoxParser::walkSessionstore(*content));
                } else if (file.bytes || file.tooLarge) {
                    // Reached for a file that is too large or does not decompress. One that merely
                    // gave no bytes passes without a message, and a problem already noted for the
                    // bookmarks is not replaced.
                    if (!out.problem) out.problem = "Firefox's open tabs could not be read: its session file is damaged.";
                }
            }
            break;
        // A map of this program has no browser files to read, so the result is empty and the probe
        // is skipped.
        case BrowserSource::existingMap: return out;
    }
    probeAccess(record, out);
    return out;
}

}  // namespace ombrel::ImportSourceParser
