#include "Services/PageStateCache.h"

#include "Platform/DataFolders.h"

#include <fstream>
#include <sstream>

namespace ombrel {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
    const auto temporary = fs::path(file).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return;
    }
    std::error_code ignored;
    fs::rename(temporary, file, ignored);
}

}  // namespace

namespace {
PageStateCache* testingCache = nullptr;
}

PageStateCache& PageStateCache::shared() {
    if (testingCache) return *testingCache;
    static PageStateCache cache(platform::DataFolders::applicationSupport() / "PageState");
    return cache;
}

void PageStateCache::setSharedForTesting(PageStateCache* cache) { testingCache = cache; }

PageStateCache::PageStateCache(fs::path folder) : folder_(std::move(folder)) {}

PageStateCache::Entry PageStateCache::load(const Uuid& pageId) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = pending_.find(pageId); found != pending_.end()) return found->second;
    }
    const auto folder = folderFor(pageId);
    return {readFile(folder / "state.bin"), readFile(folder / "snapshot.png")};
}

void PageStateCache::save(const Uuid& pageId, std::optional<std::string> interactionState,
                          std::optional<std::string> snapshot) {
    if (!interactionState && !snapshot) return;
    Entry entry{std::move(interactionState), std::move(snapshot)};
    {
        std::lock_guard lock(mutex_);
        pending_[pageId] = entry;
    }
    worker_.submit([this, pageId, entry] {
        const auto folder = folderFor(pageId);
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ignored);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
        if (entry.interactionState)
            writeFile(folder / "state.bin", *entry.interactionState);
        else
            fs::remove(folder / "state.bin", ignored);
        if (entry.snapshot)
            writeFile(folder / "snapshot.png", *entry.snapshot);
        else
            fs::remove(folder / "snapshot.png", ignored);
        std::lock_guard lock(mutex_);
        pending_.erase(pageId);
    });
}

void PageStateCache::remove(const Uuid& pageId) {
    {
        std::lock_guard lock(mutex_);
        pending_.erase(pageId);
    }
    worker_.submit([this, pageId] {
        std::error_code ignored;
        fs::remove_all(folderFor(pageId), ignored);
    });
}

void PageStateCache::reconcile(const std::unordered_set<Uuid>& activePageIds) {
    worker_.submit([this, activePageIds] {
        std::error_code error;
        for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
            const auto id = Uuid::parse(it->path().filename().string());
            if (id && activePageIds.count(*id)) continue;
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    });
}

}  // namespace ombrel
