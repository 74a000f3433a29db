#pragma once

#include "App/Canvas/PositionCache.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/TempDir.h"
#include "Views/MindmapCanvas.h"

#include <memory>
#include <vector>

namespace ombrel::test {

/// The map canvas in a real window (under Xvfb) over a graph on a migrated database in
/// a temporary folder.
class CanvasGuiTest : public GtkDisplayTest {
protected:

    /// Makes the graph over the database, completing `environment`, holding `maps`.
    void openGraph(MindmapGraph::Environment environment, const std::vector<Map>& maps) {
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        database.open();
        db::DatabaseMigrations::run(database);
        environment.database = &database;
        graph = std::make_unique<MindmapGraph>(environment);
        graph->maps.set(maps);
        PositionCache::shared().clear();
    }

    void TearDown() override {
        canvas.reset();
        if (window) gtk_window_destroy(window);
        drainMainLoop();
        graph.reset();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    /// Puts the canvas in a window on screen and waits until it has drawn `topic`.
    void showCanvas(const Uuid& topic) {
        canvas = std::make_unique<MindmapCanvas>(*graph, nullptr, nullptr);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 900, 700);
        gtk_window_set_child(window, GTK_WIDGET(canvas->gobj()));
        gtk_window_present(window);
        ASSERT_TRUE(runUntil([&] { return canvas->get_width() > 0 && canvas->drawnRect(topic); }));
    }

    /// A map of the given id and name.
    static Map makeMap(std::int64_t id, const std::string& name) {
        Map map;
        map.id = id;
        map.name = name;
        return map;
    }

    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    db::DatabaseManager database{dir / "ombrel.db"};
    std::unique_ptr<MindmapGraph> graph;
    std::unique_ptr<MindmapCanvas> canvas;
    GtkWindow* window = nullptr;
};

}  // namespace ombrel::test
