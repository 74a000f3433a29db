#include "Services/ThumbnailService.h"

#include "Platform/Config.h"
#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Log.h"

#include <algorithm>
#include <future>

namespace ombrel {

namespace fs = std::filesystem;

namespace {
ThumbnailService* sharedOverride = nullptr;
}

ThumbnailService& ThumbnailService::shared() {
    if (sharedOverride) return *sharedOverride;
    static ThumbnailService service(Config::applicationSupport());
    return service;
}

void ThumbnailService::setSharedForTesting(ThumbnailService* service) { sharedOverride = service; }

ThumbnailService::ThumbnailService(const fs::path& applicationSupport)
    : folder_(applicationSupport / "OmbrelThumbnails"), worker_(std::make_unique<platform::SerialWorker>("thumbnails")) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
}

std::string ThumbnailService::keyFor(const Url& url) { return crypto::sha256Hex(url.pageIdentityKey()); }

fs::path ThumbnailService::fileFor(ImageType type, const std::string& key) const {
    return folder_ / (key + (type == ImageType::thumbnail ? "-thumb.png" : "-hero.png"));
}

Url ThumbnailService::liveCursorKey(const Uuid& siteNodeId) {
    return *Url::parse("ombrel-live://" + siteNodeId.toString());
}

void ThumbnailService::save(ImageType type, const std::string& png, const Url& url) {
    if (png.empty() || png.size() > kMaxImageBytes) return;
    const std::string key = keyFor(url);
    const auto entry = std::make_pair(key, type);
    auto image = std::make_shared<const std::string>(png);
    memory_[entry] = image;
    std::erase(memoryOrder_, entry);
    memoryOrder_.push_back(entry);
    while (memoryOrder_.size() > kMemoryEntries) {
        memory_.erase(memoryOrder_.front());
        memoryOrder_.erase(memoryOrder_.begin());
    }
    const fs::path file = fileFor(type, key);
    worker_->submit([file, image] {
        try {
            platform::writeFileAtomically(file, *image, true);
        } catch (const std::exception& error) {
            platform::logLine(std::string("❌ Failed to save page image: ") + error.what());
        }
    });
    imageUpdated_.emit(url, type);
}

std::optional<std::string> ThumbnailService::cachedImage(ImageType type, const Url& url) {
    const std::string key = keyFor(url);
    if (const auto found = memory_.find({key, type}); found != memory_.end()) return *found->second;
    // Images no longer held in memory are read back from their files.
    const auto data = platform::readFile(fileFor(type, key));
    if (!data || data->empty()) return std::nullopt;
    return data;
}

void ThumbnailService::waitForBackgroundWork() {
    std::promise<void> done;
    auto finished = done.get_future();
    worker_->submit([&done] { done.set_value(); });
    finished.wait();
}

}  // namespace ombrel
