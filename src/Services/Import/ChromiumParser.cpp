/*
 * Turns the JSON text of a bookmarks file into one flat result of import records. The parse drops
 * unread keys as it goes; a walker then descends from each of three roots, alternating between a
 * node's child list and the single child, and hands the folder names down as the path. The roots
 * all add to the same result, so a missing root or a malformed node costs only its own part.
 */
#include "Services/Import/ChromiumParser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace ombrel::ChromiumParser {

namespace {

using nlohmann::json;

struct ChromiumWalk {
    BrowserSource browser;
    ImportReadResult& out;
    bool tooDeep = false;

    void children(const json& node, const std::vector<std::string>& path, int depth) {
        const auto it = node.find("children");
        if (it == node.end() || !it->is_array()) return;
        for (const auto& child : *it)
            if (child.is_object()) visit(child, path, depth);
    }

    void visit(const json& node, const std::vector<std::string>& path, int depth) {
        const auto type = node.find("type");
        if (type == node.end() || !type->is_string()) return;
        if (*type == "url") {
            const auto address = node.find("url");
            if (address == node.end() || !address->is_string()) return;
            const auto name = node.find("name");
            out.add(address->get_ref<const std::string&>(),
                    name != node.end() && name->is_string() ? name->get<std::string>() : "", ImportedItem::Kind::bookmark,
                    path, browser);
        } else if (*type == "folder") {
            // A root's direct children come in at depth 0, so folders at depths 0 to 63 are
            // entered and a path holds at most 64 names. This also bounds the recursion. A refused
            // folder adds one to the skipped count, however many bookmarks lie below it.
            if (depth >= kMaxFolderDepth) {
                tooDeep = true;
                ++out.skipped;
                return;
            }
            const auto name = node.find("name");
            auto inner = path;
            inner.push_back(name != node.end() && name->is_string() ? name->get<std::string>() : "Folder");
            children(node, inner, depth + 1);
        }
    }
};

/// Only the keys the reader reads are kept of the file (a large profile's dates, ids and
/// sync data would multiply what its tree holds in memory).
bool keepChromiumKey(int, json::parse_event_t event, json& parsed) {
    // Returning false for a key drops it with its whole value, so a key the walker newly reads
    // must also join this list or it will seem absent.
    if (event != json::parse_event_t::key) return true;
    static constexpr std::string_view kRead[] = {"roots", "bookmark_bar", "other", "synced",
                                                 "children", "type", "name", "url"};
    const auto& key = parsed.get_ref<const std::string&>();
    return std::find(std::begin(kRead), std::end(kRead), key) != std::end(kRead);
}

}  // namespace

ImportReadResult parseBookmarks(std::string_view data, BrowserSource browser) {
    ImportReadResult out;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends in the problem below instead of a throw.
    const auto document = json::parse(data, keepChromiumKey, false);
    const auto roots = document.is_object() ? document.find("roots") : document.end();
    if (!document.is_object() || roots == document.end() || !roots->is_object()) {
        out.problem = std::string(browserSourceDisplayName(browser)) +
                      "'s bookmarks file is damaged or cut short; no bookmarks could be read from it.";
        return out;
    }
    ChromiumWalk walk{browser, out};
    for (const char* key : {"bookmark_bar", "other", "synced"}) {
        const auto root = roots->find(key);
        if (root != roots->end() && root->is_object()) walk.children(*root, {}, 0);
    }
    if (walk.tooDeep)
        out.problem = "Some of " + std::string(browserSourceDisplayName(browser)) +
                      "'s bookmark folders are nested too deeply and were left out.";
    return out;
}

}  // namespace ombrel::ChromiumParser
