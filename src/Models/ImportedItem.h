#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Models/BrowserSource.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

/// One link read from another browser: a bookmark with its folders (outermost first)
/// or an open tab (no folders). The readers leave `description` and `existingPageId`
/// to the import's later steps.
struct ImportedItem {
    enum class Kind { tab, bookmark };

    Url url;
    std::string title;
    Kind kind = Kind::bookmark;
    std::vector<std::string> folderPath;
    BrowserSource browser = BrowserSource::safari;
    std::optional<std::string> description;
    std::optional<Uuid> existingPageId;

    bool operator==(const ImportedItem&) const = default;
};

/// What reading one source's file gave: the links it holds, how many entries were left
/// out for their address (bookmarklets, local files, the browser's own pages), and a
/// problem to tell the user when the file is damaged or cut short. `accessDenied`: the
/// system refused to let the file be read.
///
/// A file says what it likes: every link is filed within the program's bounds. Its
/// address loses any user name and password, its title and folder names become one
/// line of at most 300 characters without control or direction characters, and a
/// folder without a name takes its parent folder's ("Imported Bookmarks" at the top).
struct ImportReadResult {
    std::vector<ImportedItem> items;
    int skipped = 0;
    std::optional<std::string> problem;
    bool accessDenied = false;

    /// Appends another reading's items, skips and first problem.
    void append(ImportReadResult other);

    /// Adds the link at `address` under `title` (the address itself for an empty title),
    /// or counts it as skipped when the address may not be imported (`importableUrl`).
    void add(const std::string& address, const std::string& title, ImportedItem::Kind kind,
             std::vector<std::string> folderPath, BrowserSource browser);
    /// Adds a link whose address was found importable, its title kept as given (bounded,
    /// an empty one too).
    void addImportable(Url url, std::string_view title, ImportedItem::Kind kind,
                       std::vector<std::string> folderPath, BrowserSource browser);
};

/// The address of an imported link, when it may be imported: http or https (in any
/// letter case) with a host, without its user name and password. Addresses on this
/// machine or the local network are importable (a router's or a printer's page): the
/// import only never fetches them.
std::optional<Url> importableUrl(std::string_view text);

/// The folder names of an imported link as the map files them: each bounded as a title,
/// a nameless one taking its parent's name, or `kUnnamedFolderName` at the top.
std::vector<std::string> importFolderPath(std::vector<std::string> folderPath);
inline constexpr const char* kUnnamedFolderName = "Imported Bookmarks";

/// Bookmarks and tabs among imported links, and the entries left out on the way.
struct ImportCounts {
    int bookmarks = 0;
    int tabs = 0;
    int skipped = 0;

    static ImportCounts from(const std::vector<ImportedItem>& items, int skipped = 0);
    bool operator==(const ImportCounts&) const = default;
};

}  // namespace ombrel
