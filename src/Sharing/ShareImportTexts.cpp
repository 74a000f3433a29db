/*
 * Words the English texts for importing a share from the bundle's manifest, names and page counts;
 * in the title and subtitle a payload that is not set gives an empty name or a count of zero.
 */
#include "Sharing/ShareImportTexts.h"

namespace ombrel::sharing::share_import_texts {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string title(const ShareBundle& bundle) {
    if (bundle.manifest.kind == ShareKind::topic)
        return "Import " + quoted(bundle.topicPayload ? bundle.topicPayload->branch.name : std::string());
    return "Import map " + quoted(bundle.mapPayload ? bundle.mapPayload->map.name : std::string());
}

std::string subtitle(const ShareBundle& bundle) {
    const std::string date = bundle.manifest.createdAt.formatLocal("%b %-d, %Y");
    // Only exactly 1 takes the singular, so zero reads "0 pages". The phrases carry their own
    // verbs, which lets the skipped-pages sentence below agree with its number.
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // What an import adds, not what the file lists.
    const std::string pages = count(bundle.importablePages, "page", "pages");
    // A map with 3 topics and 1 importable page gives "A map with 3 topics, 1 page."
    std::string text = bundle.manifest.kind == ShareKind::topic
                           ? "A topic with " + pages + "."
                           : "A map with " +
                                 count(bundle.mapPayload ? bundle.mapPayload->branches.size() : 0, "topic", "topics") +
                                 ", " + pages + ".";
    if (bundle.skippedPages > 0)
        text += " " + count(bundle.skippedPages, "page is not a web page and is", "pages are not web pages and are") +
                " left out.";
    return text + " Shared on " + date + ".";
}

// Goes by which payload is set, not by the manifest's kind as `title` does; the topic wins when
// both are, as in the writer.
std::string suggestedNewMapName(const ShareBundle& bundle) {
    if (bundle.topicPayload) return bundle.topicPayload->branch.name;
    if (bundle.mapPayload) return bundle.mapPayload->map.name;
    return "Imported";
}

std::string currentMapChoice(const std::string& currentMapName) { return "Current map (" + currentMapName + ")"; }

std::string newMapChoice(const ShareBundle& bundle) { return "New map called " + quoted(suggestedNewMapName(bundle)); }

}  // namespace ombrel::sharing::share_import_texts
