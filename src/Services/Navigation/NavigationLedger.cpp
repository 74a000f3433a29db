/*
 * Keeps each map's recent visits in memory and mirrors the changes to the database through a work
 * queue. Changes are made on the main thread: the trail is updated at once, then a write is
 * queued, so readers never wait for the file. open must come first because it sets the next id;
 * load then reads the stored trails, and takeIn merges them with whatever changed in the meantime.
 * Writes the file refuses stay in a shared backlog, in order, and a timer on the main thread runs
 * them again.
 */
#include "Services/Navigation/NavigationLedger.h"

#include "Database/DatabaseManager.h"
#include "Database/NavigationHistoryRepository.h"
#include "Platform/Date.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace ombrel {

using platform::logLine;

NavigationLedger::NavigationLedger(db::DatabaseManager& database, StoreQueue queue)
    : database_(database), queue_(std::move(queue)) {}

// Queued work can outlive the ledger, and its callbacks into the ledger are wrapped by alive_, so
// this goes before the other members.
NavigationLedger::~NavigationLedger() { alive_.reset(); }

// For example, second 1000.5 gives 1,000,500 milliseconds and a first id of 256,128,000.
std::int64_t NavigationLedger::idsWhileLocked(const Date& now) {
    // Milliseconds since 1970 times 256: later than the ids of every earlier start
    // unless one gave out more than 256 visits a millisecond.
    return static_cast<std::int64_t>(now.unixSeconds() * 1000.0) * 256;
}

void NavigationLedger::open() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (opened_) return;
    try {
        // Ids are given out in memory from here on, so push can return one without waiting for its
        // row to be written.
        nextId_ = db::NavigationHistoryRepository(database_).highestEntryId() + 1;
        opened_ = true;
    } catch (const std::exception& error) {
        if (db::DatabaseManager::lockedOut(error)) {
            // Another program holds the file: the ids start above any the file can hold
            // (earlier runs gave out ids one by one, or from an earlier such start), and
            // the visits are written once the lock goes.
            nextId_ = idsWhileLocked(Date::now());
            opened_ = true;
            logLine("🔒 Navigation history: the file is locked; visits are written once it is free");
            return;
        }
        // Nothing can be stored either; visits are kept for this run.
        logLine(std::string("❌ Failed to read the navigation history: ") + error.what());
        loaded_ = true;
    }
}

// Safe to repeat: a call during or after loading does nothing. The signal comes at once when there
// is nothing to read, otherwise after takeIn has merged the result on the main thread.
void NavigationLedger::load() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (loading_ || loaded_) return;
    if (!opened_ || !queue_) {
        // Nothing stored to read: the trail starts empty.
        loaded_ = true;
        loadedSignal_.emit();
        return;
    }
    // Stays set until takeIn runs, so a second read cannot be queued and merged twice.
    loading_ = true;
    // Without a main loop (a tool, a test without one) nothing comes back.
    platform::Scheduler* main = platform::Scheduler::hasMain() ? &platform::Scheduler::main() : nullptr;
    db::DatabaseManager& database = database_;
    queue_([main, &database, done = alive_.guard([this](auto read) { takeIn(std::move(*read)); })]() mutable {
        using Trails = std::unordered_map<std::int64_t, NavigationTrailWindow>;
        // A failed read leaves this empty and is still delivered, so loading ends and the signal
        // is emitted with the visits of this run alone.
        auto read = std::make_shared<Trails>();
        try {
            *read = db::NavigationHistoryRepository(database).readTrails(kWindow);
        } catch (const std::exception& error) {
            logLine(std::string("❌ Failed to load navigation history: ") + error.what());
        }
        if (main) main->post([done = std::move(done), read]() mutable { done(read); });
    });
}

// Puts stored visits in front of those made while the read was under way. With stored ids 5, 6, 7,
// stored cursor 6 and a visit 8 pushed meanwhile, 7 is removed and the trail becomes 5, 6, 8 with
// the cursor at 8. Maps without a stored trail keep what they have in memory.
void NavigationLedger::takeIn(std::unordered_map<std::int64_t, NavigationTrailWindow> read) {
    loading_ = false;
    loaded_ = true;
    for (auto& [mapId, window] : read) {
        // The read was queued before these remaps were, so its entries may still carry the old
        // ids. They are applied in the order they were made, since a later one may start from an
        // id an earlier one produced.
        for (const auto& remap : remapsWhileLoading_) applyRemap(window.entries, remap);
        Trail& trail = trails_[mapId];
        const BeforeLoad before = beforeLoad_[mapId];
        if (before.cleared) window.entries.clear();
        // A visit pushed meanwhile took the stored visits after the stored cursor off.
        if (before.pushed && window.cursor)
            std::erase_if(window.entries, [cursor = *window.cursor](const SQLiteHistoryEntry& e) { return e.id > cursor; });
        // Stored entries go first because trim relies on ascending ids.
        window.entries.insert(window.entries.end(), std::make_move_iterator(trail.entries.begin()),
                              std::make_move_iterator(trail.entries.end()));
        trail.entries = std::move(window.entries);
        // A cursor moved during the load is newer than the stored one and stays, even if it was
        // moved to none.
        if (!before.cursorMoved) trail.cursor = window.cursor;
        trim(trail);
    }
    // These notes matter only until the merge; once loaded_ is set, changes no longer add to them.
    beforeLoad_.clear();
    remapsWhileLoading_.clear();
    loadedSignal_.emit();
}

// ---- Reading -----------------------------------------------------------------------------

const NavigationLedger::Trail& NavigationLedger::trail(std::int64_t mapId) const {
    // Lets a lookup of an unknown map return a reference without adding a trail for it.
    static const Trail empty;
    const auto found = trails_.find(mapId);
    return found == trails_.end() ? empty : found->second;
}

std::optional<std::int64_t> NavigationLedger::cursor(std::int64_t mapId) const { return trail(mapId).cursor; }

// Gives nothing when no cursor is set, and also when the cursor names a visit that is not in the
// kept window.
std::optional<SQLiteHistoryEntry> NavigationLedger::currentEntry(std::int64_t mapId) const {
    const Trail& kept = trail(mapId);
    if (!kept.cursor) return std::nullopt;
    for (const auto& entry : kept.entries)
        if (entry.id == *kept.cursor) return entry;
    return std::nullopt;
}

// Searches from the newest end and ignores the cursor, so the result can be a visit that lies
// forward of the current one.
std::optional<SQLiteHistoryEntry> NavigationLedger::latestEntry(const Uuid& siteNodeId, std::int64_t mapId) const {
    const Trail& kept = trail(mapId);
    for (auto it = kept.entries.rbegin(); it != kept.entries.rend(); ++it)
        if (it->siteNodeId == siteNodeId) return *it;
    return std::nullopt;
}

// ---- Writing -----------------------------------------------------------------------------

NavigationLedger::Outcome NavigationLedger::failed(const std::exception& error, const char* what) {
    logLine(std::string(what) + error.what());
    // A locked file or a full disk can pass, so the write is kept for another try. Any other error
    // counts as done, or one write that cannot succeed would block all those behind it.
    const bool kept = db::DatabaseManager::lockedOut(error) || db::DatabaseManager::outOfSpace(error);
    return kept ? Outcome::refused : Outcome::done;
}

// Each call queues a task that adds its write to the backlog and then runs the backlog from the
// front; a null write only runs it. The backlog is shared with the task, so it survives the
// ledger. A write may run several times and must keep its captures intact unless it returns done.
void NavigationLedger::queue(Write write) {
    if (!queue_) return;
    platform::Scheduler* main = platform::Scheduler::hasMain() ? &platform::Scheduler::main() : nullptr;
    queue_([&database = database_, main, backlog = backlog_, write = std::move(write),
            retry = alive_.guard([this] { retryLater(); })]() mutable {
        if (write) {
            // Read before the new write is added, since afterwards the backlog is never empty.
            const bool waiting = !backlog->writes.empty();
            if (backlog->writes.size() >= kMaxWaitingWrites) {
                // Only the first dropped write is logged here; the total is reported once the
                // backlog has drained.
                if (backlog->dropped++ == 0)
                    logLine("⚠️ NavHistory: " + std::to_string(kMaxWaitingWrites) +
                            " writes wait for the file; later ones are not stored");
                return;
            }
            backlog->writes.emplace_back(std::move(write), 0);
            // Behind a refused write: the retry writes both, in order.
            if (waiting) return;
        }
        db::NavigationHistoryRepository repository(database);
        std::size_t done = 0;
        while (done < backlog->writes.size()) {
            auto& [next, tries] = backlog->writes[done];
            const Outcome outcome = next(repository);
            if (outcome == Outcome::refused) break;
            // While the disk is full the rows it names cannot be written: it waits for them.
            if (outcome == Outcome::notYet && (database.shortOfSpace() || ++tries < kTriesWhileRowsAreMissing)) break;
            ++done;
        }
        // Finished writes are removed together after the loop; those from the first unfinished one
        // on keep their order and try counts.
        backlog->writes.erase(backlog->writes.begin(), backlog->writes.begin() + static_cast<std::ptrdiff_t>(done));
        if (backlog->writes.empty() && backlog->dropped > 0) {
            logLine("⚠️ NavHistory: " + std::to_string(backlog->dropped) +
                    " writes were dropped while the file refused them");
            backlog->dropped = 0;
        }
        // Posted to the main thread because the retry timer is set there.
        if (!backlog->writes.empty() && main) main->post(std::move(retry));
    });
}

// Several failed tasks may ask for a retry; one pending timer serves them all.
void NavigationLedger::retryLater() {
    if (retryTimer_.isScheduled() || !platform::Scheduler::hasMain()) return;
    auto& main = platform::Scheduler::main();
    retryTimer_ = platform::ScopedTimer(main, main.postDelayed(kRetrySeconds, alive_.guard([this] {
        // Cleared before queueing, so that a further refusal can schedule the next retry.
        retryTimer_ = {};
        queue(nullptr);  // the backlog only
    })));
}

// A visit made after going back replaces the forward ones: with ids 5, 6, 7 and the cursor at 6,
// pushing 8 leaves 5, 6, 8. Without a cursor nothing is removed. The returned id is valid in
// memory at once, even if its write is still waiting.
std::int64_t NavigationLedger::push(const Url& url, const std::optional<Uuid>& pageId, const Uuid& siteNodeId,
                                    const std::optional<Uuid>& branchId, const std::optional<std::string>& branchName,
                                    const std::optional<std::string>& title, std::int64_t mapId, bool lineageSpawn) {
    OMBREL_ASSERT_MAIN_THREAD();
    SQLiteHistoryEntry entry;
    entry.id = nextId_++;
    // A user name or password inside the address is kept out of both the trail and the file.
    entry.url = url.withoutUserInfo();
    entry.pageId = pageId;
    entry.siteNodeId = siteNodeId;
    entry.branchId = branchId;
    entry.branchName = branchName;
    entry.title = title;
    entry.visitedAt = Date::now();
    entry.lineageSpawn = lineageSpawn;

    Trail& kept = trails_[mapId];
    if (kept.cursor)
        std::erase_if(kept.entries, [&](const SQLiteHistoryEntry& e) { return e.id > *kept.cursor; });
    kept.entries.push_back(entry);
    kept.cursor = entry.id;
    trim(kept);
    if (!loaded_) beforeLoad_[mapId] = {true, true};

    queue([entry, mapId, lineageSpawn](db::NavigationHistoryRepository& repository) {
        try {
            repository.record(entry, mapId, lineageSpawn);
        } catch (const db::NavigationHistoryRepository::SiteNodeNotStored&) {
            // The visit refers to a site node whose row is not in the file yet, so the write waits
            // for it.
            return Outcome::notYet;
        } catch (const std::exception& error) {
            return failed(error, "❌ Failed to push to navigation history: ");
        }
        return Outcome::done;
    });
    return entry.id;
}

// Moves only the cursor. Visits after it stay available for going forward until the next push
// removes them, and the id is not checked against the trail.
void NavigationLedger::setCursor(std::optional<std::int64_t> entryId, std::int64_t mapId) {
    OMBREL_ASSERT_MAIN_THREAD();
    trails_[mapId].cursor = entryId;
    if (!loaded_) beforeLoad_[mapId].cursorMoved = true;
    queue([entryId, mapId](db::NavigationHistoryRepository& repository) {
        try {
            repository.setCurrentEntryId(entryId, mapId);
        } catch (const std::exception& error) {
            return failed(error, "❌ Failed to update current history entry: ");
        }
        return Outcome::done;
    });
}

// Ids are not restarted, so visits made after a clear still get higher ids than those before it.
void NavigationLedger::clear(std::int64_t mapId) {
    OMBREL_ASSERT_MAIN_THREAD();
    trails_[mapId] = Trail{};
    if (!loaded_) beforeLoad_[mapId] = BeforeLoad{.pushed = false, .cursorMoved = true, .cleared = true};
    queue([mapId](db::NavigationHistoryRepository& repository) {
        try {
            repository.clearHistory(mapId);
        } catch (const std::exception& error) {
            return failed(error, "❌ Failed to clear navigation history: ");
        }
        return Outcome::done;
    });
}

void NavigationLedger::remap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                             const std::unordered_map<Uuid, Uuid>& pageMapping) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (siteNodeMapping.empty() && pageMapping.empty()) return;
    Remap remap{siteNodeMapping, pageMapping};
    for (auto& [mapId, kept] : trails_) applyRemap(kept.entries, remap);
    // Copied here before the write below takes the mappings over by move.
    if (!loaded_) remapsWhileLoading_.push_back(remap);
    queue([remap = std::move(remap)](db::NavigationHistoryRepository& repository) {
        try {
            repository.batchRemap(remap.siteNodes, remap.pages);
        } catch (const std::exception& error) {
            return failed(error, "❌ Failed to update navigation history after a remap: ");
        }
        return Outcome::done;
    });
}

// Hands the old stacks to the repository without touching the trails in memory. done gets false at
// once when the ledger is not open, otherwise the outcome on the main thread.
void NavigationLedger::importLegacy(std::vector<OldNavigationHistoryEntry> backStack,
                                    std::vector<OldNavigationHistoryEntry> forwardStack,
                                    std::optional<OldNavigationHistoryEntry> current,
                                    std::function<void(bool)> done) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!opened_) {
        if (done) done(false);
        return;
    }
    // The imported visits take the ids after the highest stored one.
    nextId_ += static_cast<std::int64_t>(backStack.size() + forwardStack.size() + (current ? 1 : 0));
    platform::Scheduler* main = platform::Scheduler::hasMain() ? &platform::Scheduler::main() : nullptr;
    queue([main, backStack = std::move(backStack), forwardStack = std::move(forwardStack),
           current = std::move(current), done = alive_.guard(std::move(done))](
              db::NavigationHistoryRepository& repository) mutable {
        bool succeeded = true;
        try {
            repository.migrateFromUserDefaults(backStack, forwardStack, current);
        } catch (const std::exception& error) {
            logLine(std::string("❌ Failed to migrate navigation history to SQLite: ") + error.what());
            succeeded = false;
        }
        if (main) main->post([done = std::move(done), succeeded]() mutable { done(succeeded); });
        // Done even after a failure: the callback has been given away and the outcome reported, so
        // this write must not run again.
        return Outcome::done;
    });
}

// Each id is looked up once per remap: with A to B and B to C in one mapping, a visit of A becomes
// B, not C.
void NavigationLedger::applyRemap(std::vector<SQLiteHistoryEntry>& entries, const Remap& remap) {
    for (auto& entry : entries) {
        if (const auto node = remap.siteNodes.find(entry.siteNodeId); node != remap.siteNodes.end())
            entry.siteNodeId = node->second;
        if (entry.pageId)
            if (const auto page = remap.pages.find(*entry.pageId); page != remap.pages.end()) entry.pageId = page->second;
    }
}

// Limits only the visits before the cursor; the cursor's own visit and those after it are kept.
// With three more than kWindow before it, the oldest three go.
void NavigationLedger::trim(Trail& trail) {
    if (!trail.cursor) return;
    // Finds the first id at or after the cursor, so the cut also works when the cursor's own visit
    // is not in the trail.
    const auto cursorAt = std::find_if(trail.entries.begin(), trail.entries.end(),
                                       [&](const SQLiteHistoryEntry& e) { return e.id >= *trail.cursor; });
    const auto before = cursorAt - trail.entries.begin();
    if (before > kWindow) trail.entries.erase(trail.entries.begin(), trail.entries.begin() + (before - kWindow));
}

}  // namespace ombrel
