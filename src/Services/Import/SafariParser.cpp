/*
 * Turns decoded property lists into one import result. parse reads and decodes each file the
 * browser names, then hands the tree to bookmarks, which descends through the recursive walk, or
 * to sessionTabs, which loops over windows and their tabs. Entries of an unexpected shape are
 * passed over instead of failing the whole read. Refused access is decided last, once both files
 * have been tried.
 */
#include "Services/Import/SafariParser.h"

#include "Platform/ImportFileDecoders.h"
#include "Platform/FileAccess.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrel::SafariParser {

namespace {

using nlohmann::json;

/// An array used only when every element is a dictionary.
const json* dictionaries(const json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_array()) return nullptr;
    // An empty array passes, so the caller simply loops zero times; a single element of another
    // type rejects the whole array.
    if (!std::all_of(it->begin(), it->end(), [](const json& e) { return e.is_object(); })) return nullptr;
    return &*it;
}

const std::string* stringAt(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Depth-first, so items come out in tree order. A leaf without an address is dropped uncounted,
// while one whose address cannot be imported adds to skipped.
void walk(const json& node, const std::vector<std::string>& path, int depth, ImportReadResult& out) {
    const auto* type = stringAt(node, "WebBookmarkType");
    if (type && *type == "WebBookmarkTypeLeaf") {
        const auto* address = stringAt(node, "URLString");
        if (!address) return;
        const auto url = importableUrl(*address);
        if (!url) {
            ++out.skipped;
            return;
        }
        // The address stands in as title unless the nested dictionary holds a string title.
        std::string title = url->absoluteString();
        if (const auto uri = node.find("URIDictionary"); uri != node.end() && uri->is_object())
            if (const auto* t = stringAt(*uri, "title")) title = *t;
        out.addImportable(*url, title, ImportedItem::Kind::bookmark, path, BrowserSource::safari);
        return;
    }
    // A copy for this level, so a folder's title reaches its descendants but not its siblings.
    // Nodes that are not lists add no title, yet their children are still walked.
    auto inner = path;
    if (type && *type == "WebBookmarkTypeList")
        if (const auto* title = stringAt(node, "Title")) inner.push_back(*title);
    const auto* children = dictionaries(node, "Children");
    if (!children) return;
    // Tested after the leaf case: a bookmark at depth 64 is still taken, but a folder there is not
    // entered and counts as one skipped item, whatever it holds.
    if (depth >= kMaxFolderDepth) {
        ++out.skipped;
        out.problem = "Some of Safari's bookmark folders are nested too deeply and were left out.";
        return;
    }
    for (const auto& child : *children) walk(child, inner, depth + 1, out);
}

}  // namespace

ImportReadResult bookmarks(const json& root) {
    ImportReadResult out;
    walk(root, {}, 0, out);
    return out;
}

ImportReadResult sessionTabs(const json& session) {
    ImportReadResult out;
    const auto* windows = dictionaries(session, "SessionWindows");
    if (!windows) return out;
    for (const auto& window : *windows) {
        const auto* tabs = dictionaries(window, "TabStates");
        // A malformed window costs only its own tabs; the other windows are still read.
        if (!tabs) continue;
        for (const auto& tab : *tabs) {
            const auto* address = stringAt(tab, "TabURL");
            if (!address) continue;
            const auto* title = stringAt(tab, "TabTitle");
            out.add(*address, title ? *title : "", ImportedItem::Kind::tab, {}, BrowserSource::safari);
        }
    }
    return out;
}

ImportReadResult parse(const DetectedBrowser& browser) {
    ImportReadResult out;
    // Starts true when there is no bookmarks file to read, so a missing path is never reported as
    // refused access.
    bool bookmarksRead = !browser.bookmarksPath.has_value();
    if (browser.bookmarksPath) {
        const auto file = platform::FileAccess::readWhole(*browser.bookmarksPath);
        if (file.bytes) {
            const auto root = platform::ImportFileDecoders::propertyList(*file.bytes);
            if (root && root->is_object()) {
                out.append(bookmarks(*root));
                bookmarksRead = true;
            }
        }
    }
    if (browser.tabsPath) {
        if (const auto file = platform::FileAccess::readWhole(*browser.tabsPath); file.bytes) {
            if (const auto session = platform::ImportFileDecoders::propertyList(*file.bytes); session && session->is_object())
                out.append(sessionTabs(*session));
        }
    }
    // With unreadable bookmarks and three tabs found this stays unset; a readable but empty
    // bookmarks file does not set it either.
    if (out.items.empty() && !bookmarksRead) out.accessDenied = true;
    return out;
}

}  // namespace ombrel::SafariParser
