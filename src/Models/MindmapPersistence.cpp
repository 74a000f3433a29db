/*
 * Holds one process-wide store factory behind a mutex; installing replaces it, and making a store
 * calls a copy of it.
 */
#include "Models/MindmapPersistence.h"

#include <mutex>
#include <stdexcept>

namespace ombrel {

namespace {

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

MindmapPersistenceFactory& installedFactory() {
    static MindmapPersistenceFactory factory;
    return factory;
}

}  // namespace

void setDefaultMindmapPersistenceFactory(MindmapPersistenceFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    installedFactory() = std::move(factory);
}

std::unique_ptr<MindmapPersistence> makeDefaultMindmapPersistence(db::DatabaseManager* database) {
    MindmapPersistenceFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after its release, so it may
        // itself install another without deadlock.
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = installedFactory();
    }
    if (!factory) throw std::logic_error("MindmapGraph: no store installed for the map's rows");
    return factory(database);
}

}  // namespace ombrel
