#pragma once

#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"

#include <sigc++/connection.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {
class ShareCoordinator;
class SharingViewModel;
struct Branch;
struct Map;
namespace sharing {
struct ShareBundle;
struct ShareExportState;
struct ShareSizeEstimate;
struct LocalDocumentState;
enum class ShareMode;
using ShareSubject = std::variant<Branch, Map>;
}  // namespace sharing
}  // namespace ombrel

namespace ombrel::app {

/// What the export sheet shows of the export now.
struct ShareExportShown {
    enum class Stage { idle, working, confirm, success, error };
    bool hasSubject = false;
    /// "Share", "Share \"<topic>\"" or "Share map \"<map>\"".
    std::string title;
    /// The line under the title (empty: none).
    std::string subtitle;
    /// A share file is chosen (else a public link).
    bool fileMode = false;
    Stage stage = Stage::idle;
    /// The failure, the question about local pages, or the note on a link not confirmed.
    std::string message;
    /// "With images: ~2.1 MB · Text-only: ~12 KB", or "Working out the size…" while it is worked out.
    std::string sizeText;
    /// What the share leaves out of the subject's local documents (empty: nothing).
    std::string leftOutNote;
};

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

    /// What the sheet shows now, and its changes (all but `publicURL`, followed on its own).
    ShareExportShown shown() const;
    std::vector<sigc::connection> followShown(std::function<void()> then);
    /// The user chooses a share file (`file`) or a public link.
    void chooseFileMode(bool file);
    /// The error banner's "Dismiss": the export is idle again.
    void dismissError();
    /// The share file's proposed name for the subject on show.
    std::string proposedFileName() const;
    /// What the sheet says while no share service is set.
    static std::string noServiceText();
    /// The sheet's title for `subject`.
    static std::string sheetTitle(const std::optional<sharing::ShareSubject>& subject);
    /// A size as the sheet shows it: "~12 KB", "~2.1 MB".
    static std::string sizeText(std::int64_t bytes);

    /// The subject's name, the line under the sheet's title, what the share leaves out
    /// and the share file's proposed name.
    static std::string subjectName(const sharing::ShareSubject& subject);
    static std::string subjectSummary(const sharing::ShareSubject& subject,
                                      const std::vector<sharing::LocalDocumentState>& localPages);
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
