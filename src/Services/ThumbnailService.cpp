#include "Services/ThumbnailService.h"

#include "Platform/Config.h"
#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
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
    return folder_ / (key + (type == ImageType::thumbnail ? "-thumb.png" : "-hero.img"));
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

std::string ThumbnailService::heroCandidateScript(bool skipMetaTags) {
    return std::string("(function(){\n") +
           "  function absolute(u){ try { return new URL(u, document.baseURI).href; } catch (e) { return null; } }\n" +
           (skipMetaTags ? ""
                         : "  var meta = document.querySelector('meta[property=\"og:image\"],meta[name=\"og:image\"],"
                           "meta[name=\"twitter:image\"],meta[property=\"twitter:image\"]');\n"
                           "  if (meta && meta.content) { var m = absolute(meta.content); if (m) return m; }\n") +
           "  var best = null, area = 0;\n"
           "  document.querySelectorAll('img').forEach(function(img){\n"
           "    var w = img.naturalWidth, h = img.naturalHeight;\n"
           "    if (w >= 200 && h >= 200 && w * h > area) { area = w * h; best = img.currentSrc || img.src; }\n"
           "  });\n"
           "  return best ? absolute(best) : null;\n"
           "})()";
}

platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::generateHeroImageFromWebView(
    Url url, platform::WeakWebViewPtr webView, bool skipMetaTags) {
    if (auto stored = getCachedHeroImage(url)) co_return HeroImage{std::move(*stored), std::nullopt};
    // The view is not kept alive for the question: one closed meanwhile answers nothing.
    auto asking = platform::awaitCallback<platform::JavaScriptResult>(
        [webView, script = heroCandidateScript(skipMetaTags)](std::function<void(platform::JavaScriptResult)> done) {
            if (const auto view = webView.lock())
                view->evaluateJavaScript(script, std::move(done));
            else
                done(platform::JavaScriptResult{nullptr, std::string("the web view is gone")});
        });
    const platform::JavaScriptResult answer = co_await asking;
    if (!answer.ok() || !answer.value.is_string()) co_return std::nullopt;
    const std::string candidate = answer.value.get<std::string>();
    if (candidate.empty() || candidate.size() > kMaxHeroURLLength) co_return std::nullopt;
    const auto source = Url::parse(candidate);
    if (!source || (source->scheme() != "http" && source->scheme() != "https") || !source->hasValidHost())
        co_return std::nullopt;

    // The picture is fetched within a bound of size and time; anything but an image is dropped.
    auto request = platform::HttpRequest::get(*source);
    request.timeout = kHeroFetchSeconds;
    request.totalTimeout = kHeroFetchSeconds;
    platform::CancellationSource tooLarge;
    auto body = std::make_shared<std::string>();
    auto fetching = platform::HttpClient::shared().performStreaming(
        request,
        [body, &tooLarge](std::string chunk) {
            if (body->size() + chunk.size() > kMaxHeroFetchBytes) {
                tooLarge.cancel();
                return;
            }
            body->append(chunk);
        },
        tooLarge.token());
    platform::HttpResponse response;
    try {
        response = co_await fetching;
    } catch (const platform::CancelledError&) {
        platform::logLine("📸 Hero image too large, not kept: " + source->redactedForLog());
        co_return std::nullopt;
    }
    const std::string type = response.header("content-type").value_or("");
    if (!response.isSuccess() || !type.starts_with("image/") || body->empty()) co_return std::nullopt;
    saveHeroImage(*body, url);
    co_return HeroImage{*body, source};
}

void ThumbnailService::waitForBackgroundWork() {
    std::promise<void> done;
    auto finished = done.get_future();
    worker_->submit([&done] { done.set_value(); });
    finished.wait();
}

}  // namespace ombrel
