#pragma once

#include "App/SandboxMigration.h"
#include "Database/DatabaseMigrator.h"
#include "Models/Map.h"
#include "Platform/Uuid.h"
#include "Platform/WebViewConfiguration.h"

#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class MindmapGraph;

/// The one browser view model, owned by the application object for the whole run.
/// Constructing it runs the browser's start-up: the old sandbox data is copied when
/// needed, the database is opened and migrated, every map gets its website data
/// store id, and the web view factory is pointed at the current map's store so
/// every web view it makes belongs to that map. Main thread only.
class BrowserViewModel {
public:
    /// What the start-up works on; the defaults are the real locations.
    struct StartupEnvironment {
        SandboxMigrationPaths sandboxPaths = SandboxMigrationPaths::standard();
        /// Runs the database's background clean-up; none: a utility worker.
        db::BackgroundRunner databaseBackground;
    };

    BrowserViewModel();
    explicit BrowserViewModel(StartupEnvironment environment);
    virtual ~BrowserViewModel();
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;

    /// The live view model, if any (not owned).
    static BrowserViewModel* current();

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);

    /// The website data store of a map: the engine's persistent store of the map's
    /// data-store id (one store object per id for the run), or the engine's default
    /// store when the map has no id. None when no web view engine is installed.
    static std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map);
    /// The current map's store, or the engine's default store without a current map.
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const;
    /// The map on show, as read at start-up (none when the database could not be read).
    const std::optional<Map>& currentMap() const { return currentMap_; }

    /// The loaded map graph (absent only when loading failed).
    MindmapGraph* mindmap() const { return mindmap_.get(); }

private:
    void loadMindmapGraph();
    void configureWebViewFactory();

    std::optional<Map> currentMap_;
    std::unique_ptr<MindmapGraph> mindmap_;
};

}  // namespace ombrel
