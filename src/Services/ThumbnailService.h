#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/WebView.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/PageStateCache.h"

#include <sigc++/sigc++.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The one store of page images: for each page (keyed by its page identity) a
/// thumbnail, the screenshot of the page as it was shown, and a hero image, the
/// picture that stands for the page. Thumbnails are PNG bytes, hero images the
/// picture's own bytes, kept in memory and in "OmbrelThumbnails/<key>-thumb.png" /
/// "<key>-hero.img" under Application Support,
/// readable by the owner only. The pictures of a site node's live tile are copies of
/// its page's and stay in memory. The folder keeps the pages the page-state cache
/// keeps (`PageStateCache::kMaxEntries` pages, `PageStateCache::kMaxBytesOnDisk`):
/// past either, the pages written longest ago lose their files. Files are written on the service's own worker thread;
/// `cachedImage` may be called from any thread (a picture that has left the memory
/// is read back from its file wherever it is asked for); everything else runs on
/// the main thread.
class ThumbnailService {
public:
    enum class ImageType { thumbnail, hero };

    /// The one store, over `Config::applicationSupport()` (or the test's own).
    static ThumbnailService& shared();
    static void setSharedForTesting(ThumbnailService* service);

    /// How much the folder may hold: the page-state cache's bounds.
    struct Limits {
        std::size_t maxPages = PageStateCache::kMaxEntries;
        std::uintmax_t maxBytesOnDisk = PageStateCache::kMaxBytesOnDisk;
    };
    explicit ThumbnailService(const std::filesystem::path& applicationSupport);
    ThumbnailService(const std::filesystem::path& applicationSupport, Limits limits);
    ThumbnailService(const ThumbnailService&) = delete;
    ThumbnailService& operator=(const ThumbnailService&) = delete;

    /// Pictures of a live video page (a call's frames) stay in memory: never written.
    void saveThumbnail(const std::string& png, const Url& url) { save(ImageType::thumbnail, png, url, true); }
    void saveHeroImage(const std::string& png, const Url& url) { save(ImageType::hero, png, url, true); }
    /// A picture taken of the page at `page` stored under `key` (a site node's live
    /// tile): in memory only when that page is a live video page.
    void saveImageOf(const Url& page, ImageType type, const std::string& png, const Url& key) {
        save(type, png, key, !page.isLiveVideoPage());
    }
    /// The stored image of a page: memory first, then the file. Thread-safe.
    std::optional<std::string> cachedImage(ImageType type, const Url& url);
    std::optional<std::string> getCachedHeroImage(const Url& url) { return cachedImage(ImageType::hero, url); }
    /// The byte size of the stored image of a page (memory first, then the file's size),
    /// without reading the file; none without one. Thread-safe.
    std::optional<std::uintmax_t> cachedImageSize(ImageType type, const Url& url);
    /// Forgets both pictures of the page, in memory and on disk (a reload past every
    /// cache takes them again). Nothing is announced: the pictures taken next are.
    void clearCachedImages(const Url& url);
    /// Makes the pictures of the page at `from` the pictures of `to` too (a page that
    /// moved to another address keeps them): a picture in memory is copied over, a file
    /// is copied unless `to` has its own. Announced for `to` when anything was carried.
    void aliasCachedImages(const Url& from, const Url& to);

    /// A hero image and the address it was fetched from (none when it was already stored).
    struct HeroImage {
        std::string data;
        std::optional<Url> sourceURL;
    };
    /// The page's hero image: the stored one, else the picture that stands for the
    /// live page. The page's pictures are measured as shown (`imageScanScript`) and the
    /// one largest on screen and in bytes wins (`hero_image::score`); when the page's
    /// own sharing picture is among them, that one; an inline picture is drawn out of
    /// the page (`extractDataImage`). Without a usable candidate, the sharing picture
    /// (unless `skipMetaTags`), then the picture the page's lazy-loading or zoom markup
    /// names (`lazyImageHintScript`), then the largest `<img>` of the page's HTML. Pictures
    /// come over http or https from public hosts only (`hero_image::isFetchableAddress`),
    /// within `kMaxHeroFetchBytes` and `kHeroFetchSeconds`; a local page's own pictures
    /// are drawn out of the page instead (`heroFromPageOrNetwork`). Each must reach a
    /// minimum size. None when nothing qualifies.
    platform::Task<std::optional<HeroImage>> generateHeroImageFromWebView(Url url, platform::WeakWebViewPtr webView,
                                                                          bool skipMetaTags);
    static constexpr std::size_t kMaxHeroFetchBytes = 5 * 1024 * 1024;
    static constexpr double kHeroFetchSeconds = 10.0;
    static constexpr double kSizeProbeSeconds = 5.0;
    static constexpr std::size_t kMaxHeroURLLength = 2048;
    /// The most page text read for the HTML fallback.
    static constexpr std::size_t kMaxHeroHTMLBytes = 1024 * 1024;
    /// A picture named by the page's markup must be at least this wide and tall to be its hero.
    static constexpr int kMinHeroSide = 200;
    /// The page's hero image: the stored one, else the sharing picture its HTML names
    /// ("og:image", "twitter:image") or its largest `<img>`, fetched like the live
    /// page's, at least `kMinHeroSide` on each side, and stored. None when nothing qualifies.
    platform::Task<std::optional<std::string>> generateHeroImage(Url url, std::string html);
    /// The address a page's HTML declares for itself (its canonical link, else its
    /// "og:url"), resolved against `base`; none when it declares none that parses and is
    /// a public web address (`hero_image::isFetchableAddress`).
    static std::optional<Url> canonicalURLClaim(const std::string& html, const std::optional<Url>& base = std::nullopt);
    /// The value of `attribute` of the first `tag` element whose `key` attribute
    /// (compared without case, as a space-separated list) holds one of `values`.
    static std::optional<std::string> findTagAttribute(const std::string& html, const std::string& tag,
                                                       const std::string& key, const std::vector<std::string>& values,
                                                       const std::string& attribute);
    /// The script that lists the pictures a reader sees on the page (JSON text with
    /// "candidates", "ogMatch", "stats" and "smallFallback"); `ogFilename` is the last
    /// path component of the page's sharing picture, lower case, or empty.
    static std::string imageScanScript(const std::string& ogFilename);
    /// The script that answers the first picture the page's lazy-loading and zoom markup
    /// names (an img inside noscript, the zoom and lazy attributes, the largest entry of
    /// a source set, an "image_src" or image preload link), or "". Bounded: it reads at
    /// most `kMaxLazyHintElements` elements of each kind and answers nothing longer than
    /// `kMaxHeroURLLength`.
    static std::string lazyImageHintScript();
    static constexpr std::size_t kMaxLazyHintElements = 5000;
    /// The script that draws the inline (data URL) picture of the page's img element
    /// `index` onto a canvas and answers it as a JPEG data URL, at most
    /// `kMaxInlineImageSide` pixels on its longer side and `kMaxInlineImageBytes` long
    /// (lower qualities tried first), or null.
    static std::string inlineImageScript(std::size_t index);
    /// The script that draws the page's loaded img element showing `address` the same
    /// way, when that picture is of the page's own origin; null otherwise (nothing is
    /// fetched for it).
    static std::string pageImageScript(const Url& address);
    static constexpr int kMaxInlineImageSide = 2048;
    static constexpr std::size_t kMaxInlineImageBytes = 4 * 1024 * 1024;

    /// The pseudo-address under which the live tile images of a site node are kept.
    static Url liveCursorKey(const Uuid& siteNodeId);

    /// A page's image changed (main thread, as it is saved).
    sigc::signal<void(const Url&, ImageType)>& imageUpdated() { return imageUpdated_; }

    const std::filesystem::path& folder() const { return folder_; }
    /// Blocks until the queued file writes are done (tests, shutdown).
    void waitForBackgroundWork();

    /// Images larger than this are not kept (hero images fetched included).
    static constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;
    /// Images kept in memory at most; older ones are read back from their files.
    static constexpr std::size_t kMemoryEntries = 64;

private:
    /// Fetches a picture from a public http(s) address (redirects followed only to such
    /// addresses), bounded in size and time; none for anything but an image at least
    /// `minSide` pixels wide and tall.
    platform::Task<std::optional<std::string>> fetchPicture(Url source, int minSide);
    /// `fetchPicture`, stored as the hero of `page` when it qualifies.
    platform::Task<std::optional<HeroImage>> fetchHero(Url source, Url page, int minSide, std::optional<Url> sourceURL);
    /// A script's answer from the page `page` in `webView`, run in the program's own
    /// script world; an error when the view is gone, shows another page by the time it
    /// answers, or answers a text longer than `maxAnswerBytes`.
    static platform::Task<platform::JavaScriptResult> askPage(platform::WeakWebViewPtr webView, Url page,
                                                              std::string script, std::size_t maxAnswerBytes);
    /// The page's sharing picture (`ogImage`), else the picture its lazy-loading or zoom
    /// markup names, fetched and stored as its hero; none when neither gives one.
    platform::Task<std::optional<HeroImage>> fetchHeroFromURLHints(std::optional<Url> ogImage,
                                                                   platform::WeakWebViewPtr webView, Url page);
    /// The address `lazyImageHintScript` answers on the page, checked by `hero_image::lazyHintAddress`.
    platform::Task<std::optional<Url>> resolveLazyImageHintURL(platform::WeakWebViewPtr webView, Url page);
    /// The inline picture an image-scan reference names ("__data_img_<index>__"), drawn
    /// in the page, decoded on the worker, at least `minSide` pixels on each side and
    /// stored as the page's hero with `sourceURL`; none otherwise.
    platform::Task<std::optional<HeroImage>> extractDataImage(std::string ref, platform::WeakWebViewPtr webView, Url page,
                                                              int minSide, std::optional<Url> sourceURL);
    /// The picture at `source` as the hero of `page`: fetched when it is a public
    /// address (`fetchHero`), else, when it shares the page's origin, drawn out of the
    /// page (`pageImageScript`); a local picture of another origin is never taken.
    platform::Task<std::optional<HeroImage>> heroFromPageOrNetwork(Url source, platform::WeakWebViewPtr webView,
                                                                   Url page, int minSide, std::optional<Url> sourceURL);
    /// The picture `script` draws in the page, decoded on the worker, at most
    /// `kMaxInlineImageSide` and at least `minSide` pixels on each side, stored as the
    /// page's hero with `sourceURL`; none otherwise. `what` names it in the log.
    platform::Task<std::optional<HeroImage>> drawnHero(std::string script, platform::WeakWebViewPtr webView, Url page,
                                                       int minSide, std::optional<Url> sourceURL, std::string what);
    /// The byte sizes the servers announce for `addresses` (0 where none), asked all at once.
    platform::Task<std::vector<double>> probeSizes(std::vector<std::optional<Url>> addresses);
    void save(ImageType type, const std::string& png, const Url& url, bool toDisk);
    std::filesystem::path fileFor(ImageType type, const std::string& key) const;
    static std::string keyFor(const Url& url);
    /// Removes the files of the pages written longest ago past the limits (worker).
    void evictIfNeeded();

    std::filesystem::path folder_;
    Limits limits_;
    /// Guards the memory cache: readers may be on any thread.
    mutable std::mutex memoryMutex_;
    std::map<std::pair<std::string, ImageType>, std::shared_ptr<const std::string>> memory_;
    std::vector<std::pair<std::string, ImageType>> memoryOrder_;
    sigc::signal<void(const Url&, ImageType)> imageUpdated_;
    /// What the worker hands back to the main thread checks the service still lives.
    platform::LifetimeGuard alive_;
    /// Declared last: destroyed first, finishing the queued writes while the rest lives.
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
