#pragma once

// A map store that hands every call to the program's own store over the same database,
// for tests that note or hold some of the calls (override those). A subclass that notes
// calls made on the store's own thread (the map's read) waits for the store in its own
// destructor: once that has run, the calls reach this class's versions.

#include "Models/MindmapPersistence.h"

#include <memory>

namespace ombrel::test {

class ForwardingPersistence : public MindmapPersistence {
public:
    explicit ForwardingPersistence(db::DatabaseManager* database) : inner_(makeDefaultMindmapPersistence(database)) {}

    void save(std::shared_ptr<std::vector<Branch>> b, Point c, SaveDone d) override { inner_->save(std::move(b), c, std::move(d)); }
    MindmapSaveOutcome saveNow(std::vector<Branch> b, Point c) override { return inner_->saveNow(std::move(b), c); }
    void dropQueuedSaves() override { inner_->dropQueuedSaves(); }
    int queuedSaves() const override { return inner_->queuedSaves(); }
    bool takeFullSaveNeeded() override { return inner_->takeFullSaveNeeded(); }
    void seed(const std::vector<Branch>& b) override { inner_->seed(b); }
    MindmapStoredMap readStoredMap(bool ownConnection) override { return inner_->readStoredMap(ownConnection); }
    MindmapStartupGraph startupGraphFrom(MindmapStoredMap read) override { return inner_->startupGraphFrom(std::move(read)); }
    std::vector<Map> storedMaps() override { return inner_->storedMaps(); }
    void writeRows(MindmapRowWrites w) override { inner_->writeRows(std::move(w)); }
    void movePage(MindmapPageMove m) override { inner_->movePage(std::move(m)); }
    void storeBranchOrder(std::vector<Uuid> ids) override { inner_->storeBranchOrder(std::move(ids)); }
    void storeSiteNodeOrder(Uuid id, std::vector<SiteNode> nodes) override { inner_->storeSiteNodeOrder(id, std::move(nodes)); }
    void deleteBranches(std::vector<Uuid> ids, RowsRemoved done) override {
        inner_->deleteBranches(std::move(ids), std::move(done));
    }
    void updateMap(Map map) override { inner_->updateMap(std::move(map)); }
    MapInsertOutcome insertMap(const Map& map) override { return inner_->insertMap(map); }
    void deleteMap(std::int64_t id, RowsRemoved done) override { inner_->deleteMap(id, std::move(done)); }
    void readAllDataStoreIds(std::function<void(std::optional<std::vector<Uuid>>)> done) override {
        inner_->readAllDataStoreIds(std::move(done));
    }
    void runInBackground(std::function<void()> job) override { inner_->runInBackground(std::move(job)); }
    void waitUntilIdle() override { inner_->waitUntilIdle(); }
    bool isStoreThread() const override { return inner_->isStoreThread(); }

protected:
    MindmapPersistence& inner() { return *inner_; }
    const MindmapPersistence& inner() const { return *inner_; }

private:
    std::unique_ptr<MindmapPersistence> inner_;
};

}  // namespace ombrel::test
