#pragma once

#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Models/ShareExportState.h"

#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class ShareCoordinator;
class SharingViewModel;
namespace sharing {
struct ShareBundle;
}  // namespace sharing
}  // namespace ombrel

namespace ombrel::app {

/// What the share export sheet shows and starts: the run's one export state (its subject,
/// the way it is shared, its progress, size and local documents) and the commands of the
/// sheet, with the texts it shows. Main thread only.
class ShareExportModel {
public:
    explicit ShareExportModel(SharingViewModel& model);
    ShareExportModel(const ShareExportModel&) = delete;
    ShareExportModel& operator=(const ShareExportModel&) = delete;

    platform::Observable<std::optional<sharing::ShareSubject>>& subject;
    platform::Observable<sharing::ShareMode>& mode;
    platform::Observable<bool>& includeImages;
    platform::Observable<sharing::ShareExportState>& state;
    platform::Observable<std::optional<Url>>& publicURL;
    platform::Observable<std::optional<sharing::ShareSizeEstimate>>& estimate;
    platform::Observable<std::optional<std::vector<sharing::LocalDocumentState>>>& localPages;
    /// The local pages the question about publishing is about (their titles).
    platform::Observable<std::vector<std::string>>& localPagesToPublish;
    /// Puts a text on the clipboard (the window sets it).
    std::function<void(const std::string&)>& copyToClipboard;

    /// The share service's address from the settings; none: sharing by link is unavailable.
    std::optional<Url> shareServiceAddress() const;
    /// Writes the share file at `file`; reports through `state`.
    platform::Task<void> saveAsFile(std::filesystem::path file);
    /// Uploads the share and copies its link; reports through `state`.
    platform::Task<void> shareViaLink();
    /// The answer to the question about local pages: publish them and share, or not.
    platform::Task<void> answerLocalPages(bool publish);

    /// The subject's name, the line under the sheet's title, what the share leaves out
    /// and the share file's proposed name.
    static std::string subjectName(const sharing::ShareSubject& subject);
    static std::string subjectSummary(const sharing::ShareSubject& subject,
                                      const std::vector<sharing::LocalDocumentState>& localPages = {});
    static std::string leftOutNote(const std::vector<sharing::LocalDocumentState>& localPages, sharing::ShareMode mode);
    static std::string proposedFileName(const std::optional<sharing::ShareSubject>& subject);

private:
    SharingViewModel& model_;
};

/// What the import sheet shows of one share opened and waiting.
struct ShareImportCard {
    /// "Import \"<topic>\"" or "Import map \"<map>\"".
    std::string title;
    /// What the share holds and when it was shared.
    std::string subtitle;
    /// A topic goes into the map on show or a new map, as the user chooses; a map
    /// always becomes a new map (`mapNote` says so).
    bool topic = false;
    std::string currentMapChoice;
    std::string newMapChoice;
    std::string mapNote;
};

/// The share sheets as the window shows them: when the export sheet is asked for, the
/// share opened and waiting for the user's choice (the import sheet), and the request
/// for the open dialog of share files. Main thread only.
class ShareSheetsModel {
public:
    explicit ShareSheetsModel(ShareCoordinator& sharing);
    ~ShareSheetsModel();
    ShareSheetsModel(const ShareSheetsModel&) = delete;
    ShareSheetsModel& operator=(const ShareSheetsModel&) = delete;

    /// The export sheet's state (made on first use).
    ShareExportModel& exportModel();
    /// Runs `shown` each time the export sheet is asked for (true) or let go (false).
    sigc::connection onExportSheetAsked(std::function<void(bool)> shown);
    /// The export sheet closed.
    void exportSheetClosed();

    /// Runs `pending` with each share opened and waiting (none: the wait ended).
    sigc::connection onPendingImport(std::function<void(const std::shared_ptr<const sharing::ShareBundle>&)> pending);
    /// What the import sheet shows of `bundle`, with the map on show as one place for it.
    ShareImportCard importCard(const sharing::ShareBundle& bundle) const;
    /// Imports `bundle`: a topic into the map on show, or into a new map named after it
    /// when `newMap`; a map always as a new map. Answers whether it worked.
    platform::Task<bool> runImport(std::shared_ptr<const sharing::ShareBundle> bundle, bool newMap);
    /// Reads the share file at `file`; once read it waits for the user (`onPendingImport`).
    platform::Task<void> openShareFile(std::filesystem::path file);
    /// The import sheet was closed without importing.
    void dismissImport();
    /// The name of the map on show, where an import lands.
    std::string currentMapName() const;

    /// Runs `asked` once each time the user asks for a share file to open; the request
    /// is taken down before it runs.
    sigc::connection onOpenShareFileAsked(std::function<void()> asked);

private:
    ShareCoordinator& sharing_;
    std::unique_ptr<ShareExportModel> exportModel_;
};

}  // namespace ombrel::app
