#pragma once

#include "Models/Branch.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Sharing/ImportCoordinator.h"
#include "Platform/Published.h"
#include "ViewModels/Sharing/LocalPagePublisher.h"
#include "ViewModels/Sharing/SharingViewModel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AgentPages;
class MindmapGraph;
class TopicSummaries;

/// Sharing in the browser: the one export state of the run (`sharingViewModel`) and
/// the one importer of shares (`importCoordinator`), both made on first use; what the
/// window shows of them (the share sheet, the import sheet, the open dialog for share
/// files); and the menu commands' and the outside's requests to share or open a share.
/// Main thread only.
class ShareCoordinator {
public:
    /// What sharing works on; all of it outlives the coordinator.
    struct Parts {
        /// The map's graph; none when it could not be loaded.
        MindmapGraph* graph = nullptr;
        /// The site node on show.
        const Published<std::optional<SiteNode>>& currentSiteNode;
        /// The topics' summary documents: their store and publication records, and the
        /// views that show them again once one is published; none: no summaries.
        TopicSummaries* summaries = nullptr;
        /// The pages agents write; none when they are not kept.
        AgentPages* agentPages = nullptr;
    };
    explicit ShareCoordinator(Parts parts);
    ~ShareCoordinator();
    ShareCoordinator(const ShareCoordinator&) = delete;
    ShareCoordinator& operator=(const ShareCoordinator&) = delete;

    /// The one export state of the run (made on first use).
    SharingViewModel& sharingViewModel();
    /// True while the share sheet is to be shown; the window sets it back when it closes.
    Published<bool> showShareSheet{false};
    /// Starts sharing a topic or a map: resets the export state and shows the sheet.
    void beginShare(SharingViewModel::Subject subject);
    /// Shares the topic of `branchId` (nothing when no topic has it).
    void beginShareBranch(const Uuid& branchId);
    /// The topic holding the site node on show (first in list order), if any.
    std::optional<Branch> currentBranchForSharing() const;
    /// Where a page goes in a share: web pages as they are; the program's own local
    /// documents are left out (a recipient cannot open them).
    static std::optional<Url> shareableURL(const Url& url);

    /// Opens share files and links and imports them (made on first use).
    sharing::ImportCoordinator& importCoordinator();
    /// The share opened and awaiting the user's choice; the window shows the import
    /// sheet while it is set and clears it when the sheet closes.
    Published<std::shared_ptr<const sharing::ShareBundle>> pendingImportBundle;
    /// The import sheet was closed without importing: the share read is let go
    /// (nothing keeps its records or images any more).
    void dismissImport();
    /// Raised when the user asks for a share file to open; the window shows the open
    /// dialog and lowers it.
    Published<bool> showOpenShareFilePanel{false};
    /// The name of the map on show; "Default" when no map has the current id.
    std::string currentMapName() const;
    /// Before a share: publishes the topics' local documents that have no public copy
    /// (topic summaries) and answers the public address of each that has one.
    platform::Task<LocalPagePublisher::PublishedAddresses> publishLocalOnlyGeneratedPages(std::vector<Uuid> branchIds,
                                                                                         bool publish);
    /// The topics' local documents, each with its title in the map and what a share
    /// can do with it (link its public copy, publish it, or neither).
    platform::Task<std::vector<LocalPagePublisher::DocumentState>> describeLocalPages(std::vector<Uuid> branchIds);

    /// Takes the requests while the tokens live: the menu's "share the topic on show"
    /// and "share the map", and share files and links opened from outside or from the
    /// menu. Each is carried out after the posting call has returned.
    [[nodiscard]] std::vector<platform::ObserverToken> observeNotifications();

private:
    LocalPagePublisher::Environment publisherEnvironment();

    Parts parts_;
    std::unique_ptr<SharingViewModel> sharingViewModel_;
    std::unique_ptr<sharing::ImportCoordinator> importCoordinator_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
