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
    if (bundle.manifest.kind == ShareKind::topic) {
        const auto pages = bundle.topicPayload ? bundle.topicPayload->pages.size() : 0;
        return "A topic with " + std::to_string(pages) + " pages. Shared on " + date + ".";
    }
    const auto topics = bundle.mapPayload ? bundle.mapPayload->branches.size() : 0;
    const auto pages = bundle.mapPayload ? bundle.mapPayload->pages.size() : 0;
    return "A map with " + std::to_string(topics) + " topics, " + std::to_string(pages) + " pages. Shared on " + date +
           ".";
}

std::string suggestedNewMapName(const ShareBundle& bundle) {
    if (bundle.topicPayload) return bundle.topicPayload->branch.name;
    if (bundle.mapPayload) return bundle.mapPayload->map.name;
    return "Imported";
}

std::string currentMapChoice(const std::string& currentMapName) { return "Current map (" + currentMapName + ")"; }

std::string newMapChoice(const ShareBundle& bundle) { return "New map called " + quoted(suggestedNewMapName(bundle)); }

}  // namespace ombrel::sharing::share_import_texts
