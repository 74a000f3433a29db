/*
 * Tracks downloads from start to end and mirrors their records to a database table. Changes follow
 * one pattern: copy the observable list, edit the copy, assign it back, then queue the database
 * write on the worker. Two maps link an engine download to its record id and back; they are filled
 * at registration and cleared when the download ends, which is how late engine reports are
 * recognised and ignored. Stored records arrive some time after openStore, so removals and
 * clearings made before then are remembered and applied to them on arrival.
 */
#include "Services/Downloads/DownloadsManager.h"

#include "Database/DownloadsRepository.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>
#include <set>

namespace ombrel {

DownloadsManager& DownloadsManager::shared() {
    static DownloadsManager manager;
    return manager;
}

DownloadsManager::DownloadsManager() = default;

// The guard around the takeStored callback is reset before waiting, because that callback holds
// `this` and could otherwise be delivered after the manager is gone. The wait then lets the queued
// writes finish.
DownloadsManager::~DownloadsManager() {
    alive_.reset();
    if (worker_) worker_->waitUntilIdle();
}

std::vector<DownloadItem> DownloadsManager::activeItems() const {
    std::vector<DownloadItem> active;
    for (const auto& item : items.get())
        if (item.state == DownloadItem::State::downloading) active.push_back(item);
    return active;
}

// Sums bytes instead of averaging percentages, so large downloads weigh more: 30 of 100 and 50 of
// 300 give 80 / 400 = 0.2. The cap covers a download that receives more than was announced.
double DownloadsManager::aggregateFraction() const {
    double received = 0;
    double total = 0;
    for (const auto& item : items.get()) {
        if (item.state != DownloadItem::State::downloading || item.totalBytes < 1) continue;
        received += static_cast<double>(item.receivedBytes);
        total += static_cast<double>(item.totalBytes);
    }
    return total > 0 ? std::min(1.0, received / total) : 0.0;
}

void DownloadsManager::openStore(db::DatabaseManager& database) {
    OMBREL_ASSERT_MAIN_THREAD();
    // The worker doubles as the mark that a store is open, so a second call does nothing, even
    // with another database.
    if (worker_) return;
    repo_ = std::make_shared<db::DownloadsRepository>(database);
    worker_ = std::make_unique<platform::SerialWorker>("downloads");
    // The read is queued before any write. Were this run's downloads written first, the read would
    // find them in the downloading state and mark them failed as leftovers. The job holds the
    // repository through a shared pointer and does not touch the manager.
    worker_->submit(std::function<std::vector<DownloadItem>()>([repo = repo_] {
                        auto stored = repo->all();
                        for (auto& item : stored) {
                            if (item.state != DownloadItem::State::downloading) continue;
                            item.state = DownloadItem::State::failed;
                            item.errorMessage = kInterruptedMessage;
                            repo->upsert(item);
                        }
                        return stored;
                    }),
                    std::function<void(std::vector<DownloadItem>)>(
                        alive_.guard([this](std::vector<DownloadItem> stored) { takeStored(std::move(stored)); })));
    // Downloads that started before the table was open are written now, after the read.
    for (const auto& item : items.get()) persist([item](db::DownloadsRepository& repo) { repo.upsert(item); });
}

void DownloadsManager::openSharedStore() { openStore(db::DatabaseManager::shared()); }

void DownloadsManager::takeStored(std::vector<DownloadItem> stored) {
    loaded_ = true;
    auto list = items.get();
    std::set<Uuid> known;
    for (const auto& item : list) known.insert(item.id);
    for (auto& item : stored) {
        // The list read from the table predates later removals, so ids dropped in the meantime are
        // filtered out here; a record already in the list wins over its stored copy.
        if (known.count(item.id) || std::find(dropped_.begin(), dropped_.end(), item.id) != dropped_.end()) continue;
        // The read has already turned running records into failed ones, so a clear made before the
        // load discards every stored record.
        if (clearedBeforeLoad_ && item.state != DownloadItem::State::downloading) continue;
        list.push_back(std::move(item));
    }
    dropped_.clear();
    items = std::move(list);
}

void DownloadsManager::waitForStore() {
    if (!worker_) return;
    worker_->waitUntilIdle();
}

// Before the store is open the write is simply dropped. Nothing is lost by that, because openStore
// writes the whole current list when it opens.
void DownloadsManager::persist(std::function<void(db::DownloadsRepository&)> write) {
    if (!worker_) return;
    worker_->submit([repo = repo_, write = std::move(write)] { write(*repo); });
}

std::optional<Uuid> DownloadsManager::idFor(const platform::WebViewDownload& download) const {
    const auto it = idByDownload_.find(&download);
    if (it == idByDownload_.end()) return std::nullopt;
    return it->second;
}

// The result points into the list passed in, so it must not be used once that list has been moved
// or has had elements added or removed.
DownloadItem* DownloadsManager::find(const Uuid& id, std::vector<DownloadItem>& list) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const DownloadItem& item) { return item.id == id; });
    return it == list.end() ? nullptr : &*it;
}

Uuid DownloadsManager::registerDownload(platform::WebViewDownload& download, std::string filename,
                                        std::filesystem::path destination, std::optional<Url> source,
                                        std::int64_t expectedBytes) {
    OMBREL_ASSERT_MAIN_THREAD();
    DownloadItem item;
    item.id = Uuid::random();
    item.filename = std::move(filename);
    item.destination = std::move(destination);
    // An address that carries the file itself (a page's blob or data) is no place to
    // fetch it from again, and is not kept.
    if (source && source->isHttpOrHttps()) item.sourceURL = std::move(source);
    // An unknown size, given as zero or a negative number, is stored as 0, which aggregateFraction
    // leaves out.
    item.totalBytes = std::max<std::int64_t>(expectedBytes, 0);
    item.state = DownloadItem::State::downloading;
    item.startedAt = Date::now();
    // Both maps are filled before the record enters the list, so whoever reacts to the new list
    // can already cancel the download by its id.
    idByDownload_[&download] = item.id;
    downloadById_[item.id] = Running{&download, download.retained()};
    return addAtTop(std::move(item));
}

Uuid DownloadsManager::addAtTop(DownloadItem item) {
    auto list = items.get();
    list.insert(list.begin(), item);
    items = std::move(list);
    persist([item](db::DownloadsRepository& repo) { repo.upsert(item); });
    downloadStartedTick = downloadStartedTick.get() + 1;
    return item.id;
}

// A download whose references were cleared has no id any more, so progress arriving after its end
// changes nothing. No write is queued here; byte counts reach the table with the next state
// change.
void DownloadsManager::updateProgress(const platform::WebViewDownload& download, std::int64_t received,
                                      std::int64_t total) {
    const auto id = idFor(download);
    if (!id) return;
    auto list = items.get();
    DownloadItem* item = find(*id, list);
    if (!item) return;
    item->receivedBytes = received;
    if (total >= 1) item->totalBytes = total;
    updateRate(*id, *item, received);
    items = std::move(list);
}

// Needs two samples for a rate, so the first call only notes the starting point. For example,
// 1,000,000 bytes after 0.5 s give 2,000,000 per second, taken as is because no average exists
// yet. Another 500,000 in the next 0.5 s give 1,000,000, smoothed to 0.7 * 2,000,000 + 0.3 *
// 1,000,000 = 1,700,000.
void DownloadsManager::updateRate(const Uuid& id, DownloadItem& item, std::int64_t received) {
    const double now = platform::Scheduler::main().monotonicNow();
    const auto it = rateSamples_.find(id);
    if (it == rateSamples_.end()) {
        rateSamples_[id] = RateSample{received, now, 0};
        return;
    }
    RateSample& sample = it->second;
    const double elapsed = now - sample.time;
    // The old sample stays in place when too little time has passed, so frequent small reports add
    // up until the window is full. This also keeps the division below away from zero.
    if (elapsed < kRateWindowSeconds) return;
    const double instant = static_cast<double>(received - sample.bytes) / elapsed;
    const double ema = sample.ema <= 0 ? instant : kRateSmoothing * sample.ema + (1 - kRateSmoothing) * instant;
    // Only the displayed rate is held at zero or above. If the byte count falls, the sample may
    // keep a negative average, and the next measurement then starts afresh from its own rate.
    item.bytesPerSecond = std::max(ema, 0.0);
    sample = RateSample{received, now, ema};
}

template <typename Change>
void DownloadsManager::mutateAndResolve(const platform::WebViewDownload& download, Change change) {
    // The common end of finish, fail and cancelled. The id lookup makes the first report win,
    // because clearRefs at the bottom removes the link that a second one would need.
    const auto id = idFor(download);
    if (!id) return;
    auto list = items.get();
    DownloadItem* item = find(*id, list);
    if (!item) return;
    change(*item);
    // Copied before the list is moved away, since `item` points into it and the write runs later
    // on another thread.
    const DownloadItem written = *item;
    items = std::move(list);
    persist([written](db::DownloadsRepository& repo) { repo.upsert(written); });
    clearRefs(*id);
}

void DownloadsManager::finish(const platform::WebViewDownload& download) {
    mutateAndResolve(download, [](DownloadItem& item) {
        if (item.state != DownloadItem::State::downloading) return;
        item.state = DownloadItem::State::finished;
        // The last progress report may fall short of the total, so a finished download is set to
        // its full size. With an unknown total the received count stays as it is.
        if (item.totalBytes >= 1) item.receivedBytes = item.totalBytes;
        item.finishedAt = Date::now();
    });
}

void DownloadsManager::fail(const platform::WebViewDownload& download, const std::string& message) {
    mutateAndResolve(download, [&message](DownloadItem& item) {
        if (item.state != DownloadItem::State::downloading) return;
        item.state = DownloadItem::State::failed;
        item.errorMessage = message;
        item.finishedAt = Date::now();
    });
}

void DownloadsManager::cancelled(const platform::WebViewDownload& download) {
    mutateAndResolve(download, [](DownloadItem& item) {
        if (item.state != DownloadItem::State::downloading) return;
        item.state = DownloadItem::State::cancelled;
        item.finishedAt = Date::now();
    });
}

void DownloadsManager::stopTransfer(const Uuid& id) {
    const auto it = downloadById_.find(id);
    if (it == downloadById_.end()) return;
    // Refs go first: the engine may report the cancel as a failure from inside cancel().
    auto* download = it->second.download;
    // This copy of the shared pointer outlives the map entry that clearRefs erases, so the
    // reference is held until cancel() has returned.
    auto keep = it->second.keep;
    clearRefs(id);
    download->cancel();
}

void DownloadsManager::cancel(const Uuid& cancelledId) {
    OMBREL_ASSERT_MAIN_THREAD();
    // A copy: the caller's id may live in the list this replaces.
    const Uuid id = cancelledId;
    // The transfer is stopped before the list is copied, so that a change made from inside the
    // engine's cancel is not overwritten by an older copy.
    stopTransfer(id);
    auto list = items.get();
    DownloadItem* item = find(id, list);
    if (item && item->state == DownloadItem::State::downloading) {
        item->state = DownloadItem::State::cancelled;
        item->finishedAt = Date::now();
        const DownloadItem written = *item;
        items = std::move(list);
        persist([written](db::DownloadsRepository& repo) { repo.upsert(written); });
    }
    clearRefs(id);
}

void DownloadsManager::remove(const Uuid& removedId) {
    OMBREL_ASSERT_MAIN_THREAD();
    // A copy: the caller's id may live in the list this replaces.
    const Uuid id = removedId;
    stopTransfer(id);
    auto list = items.get();
    std::erase_if(list, [&](const DownloadItem& item) { return item.id == id; });
    items = std::move(list);
    // Needed only until the stored list has arrived: the read may already have picked the record
    // up, and takeStored would bring it back.
    if (!loaded_) dropped_.push_back(id);
    persist([id](db::DownloadsRepository& repo) { repo.remove(id); });
    clearRefs(id);
}

void DownloadsManager::clearInactive() {
    OMBREL_ASSERT_MAIN_THREAD();
    auto list = items.get();
    std::erase_if(list, [](const DownloadItem& item) { return item.state != DownloadItem::State::downloading; });
    items = std::move(list);
    if (!loaded_) clearedBeforeLoad_ = true;
    persist([](db::DownloadsRepository& repo) { repo.clearInactive(); });
}

// The second map is keyed by the engine's pointer, so it is searched by value. Erasing an id that
// is not there does nothing, which lets cancel and remove call this again after stopTransfer.
void DownloadsManager::clearRefs(const Uuid& id) {
    downloadById_.erase(id);
    std::erase_if(idByDownload_, [&](const auto& entry) { return entry.second == id; });
    rateSamples_.erase(id);
}

}  // namespace ombrel
