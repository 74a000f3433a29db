/*
 * Turns raw addresses, titles and folder names into bounded import items and merges the results of
 * several readings. `add` filters the address, picks a title and hands over to `addImportable`,
 * which bounds title and folders and stores the item without checking the address itself.
 */
#include "Models/ImportedItem.h"

#include "Platform/PageTitle.h"

namespace ombrel {

void ImportReadResult::append(ImportReadResult other) {
    items.insert(items.end(), std::make_move_iterator(other.items.begin()),
                 std::make_move_iterator(other.items.end()));
    skipped += other.skipped;
    if (!problem) problem = std::move(other.problem);
    accessDenied = accessDenied || other.accessDenied;
}

void ImportReadResult::add(const std::string& address, const std::string& title, ImportedItem::Kind kind,
                           std::vector<std::string> folderPath, BrowserSource browser) {
    auto url = importableUrl(address);
    if (!url) {
        ++skipped;
        return;
    }
    std::string filed = platform::PageTitle::bounded(title);
    // Tested after bounding, so a title that bounding leaves empty also falls back to the address,
    // not only one that arrived empty.
    if (filed.empty()) filed = platform::PageTitle::bounded(url->absoluteString());
    addImportable(std::move(*url), filed, kind, std::move(folderPath), browser);
}

void ImportReadResult::addImportable(Url url, std::string_view title, ImportedItem::Kind kind,
                                     std::vector<std::string> folderPath, BrowserSource browser) {
    items.push_back({std::move(url), platform::PageTitle::bounded(title), kind, importFolderPath(std::move(folderPath)),
                     browser, {}, {}});
}

std::optional<Url> importableUrl(std::string_view text) {
    auto url = Url::parse(text);
    if (!url || !url->isHttpOrHttps()) return std::nullopt;
    const auto host = url->host();
    if (!host || host->empty()) return std::nullopt;
    if (url->user() || url->password()) return url->withoutUserInfo();
    return url;
}

std::vector<std::string> importFolderPath(std::vector<std::string> folderPath) {
    // Goes from the outermost folder inwards, so a parent already has its final name when a
    // nameless child copies it: {"", "", "News"} becomes {"Imported Bookmarks", "Imported
    // Bookmarks", "News"}.
    for (std::size_t i = 0; i < folderPath.size(); ++i) {
        folderPath[i] = platform::PageTitle::bounded(folderPath[i]);
        if (folderPath[i].empty()) folderPath[i] = i == 0 ? std::string(kUnnamedFolderName) : folderPath[i - 1];
    }
    return folderPath;
}

ImportCounts ImportCounts::from(const std::vector<ImportedItem>& items, int skipped) {
    ImportCounts counts;
    for (const auto& item : items) (item.kind == ImportedItem::Kind::bookmark ? counts.bookmarks : counts.tabs) += 1;
    counts.skipped = skipped;
    return counts;
}

}  // namespace ombrel
