#pragma once

// What a benchmark of work on the main loop stands on: the map store's layer installed,
// a temporary folder of its own (removed at the end), a manual main scheduler whose every
// turn is timed, and a defaults file in that folder as the standard one.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MindmapStore.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"

#include "TimingScheduler.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

namespace ombrel::bench {

struct MainLoopBenchWorld {
    explicit MainLoopBenchWorld(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        db::MindmapStore::install();
        std::filesystem::create_directories(folder);
        platform::Scheduler::setMain(&timing);
        defaults.emplace(folder / "defaults.json");
        platform::DefaultsStore::setStandardForTesting(&*defaults);
    }
    ~MainLoopBenchWorld() {
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
        defaults.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    MainLoopBenchWorld(const MainLoopBenchWorld&) = delete;

    /// A database file of the folder's, open and at the latest schema.
    std::unique_ptr<db::DatabaseManager> migratedDatabase(const std::string& name) const {
        auto db = std::make_unique<db::DatabaseManager>(folder / name);
        db->open();
        db::DatabaseMigrations::run(*db);
        return db;
    }
    MainLoopBenchWorld& operator=(const MainLoopBenchWorld&) = delete;

    std::filesystem::path folder;
    platform::ManualScheduler manual;
    TimingScheduler timing{manual};
    std::optional<platform::DefaultsStore> defaults;
};

}  // namespace ombrel::bench
