/*
 * Looks up address suggestions as a job on a worker, while the caller's coroutine waits suspended
 * for the list.
 */
#include "ViewModels/Search/HistorySuggestions.h"

#include "Database/DatabaseManager.h"
#include "Database/NavigationHistoryRepository.h"
#include "Platform/SerialWorker.h"

#include <functional>

namespace ombrel {

namespace {

// Built on the first call and kept, so that every lookup shares one worker.
platform::SerialWorker& searchHistoryWorker() {
    static platform::SerialWorker worker("search-history");
    return worker;
}

}  // namespace

platform::Task<std::vector<std::string>> historyUrlSuggestions(std::string prefix, std::int64_t mapId, int limit) {
    // The job holds its own prefix, as it runs apart from the coroutine.
    std::function<std::vector<std::string>()> job = [prefix = std::move(prefix), mapId, limit] {
        return db::NavigationHistoryRepository(db::DatabaseManager::shared()).urlSuggestions(prefix, mapId, limit);
    };
    auto run = searchHistoryWorker().run(std::move(job));
    auto found = co_await run;
    co_return found;
}

}  // namespace ombrel
