/*
 * Keeps page pictures, a thumbnail and a hero image per page, in two tiers: a bounded map in
 * memory and files in one folder. save fills the memory tier at once and queues the file write on
 * the serial worker, which then trims the folder; cachedImage looks in memory first and on disk
 * second. memoryMutex_ guards the map together with its order list. The remaining code reads tags
 * out of raw HTML to find the address a page claims for itself.
 */
#include "Services/ThumbnailService.h"

#include "Platform/Config.h"
#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/HttpClient.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"

#include <algorithm>
#include <future>

namespace ombrel {

namespace fs = std::filesystem;

namespace {
ThumbnailService* sharedOverride = nullptr;
/// The scheme of the keys under which a site node's live tile keeps its pictures.
constexpr const char* kLiveTileScheme = "ombrel-live";
}

ThumbnailService& ThumbnailService::shared() {
    if (sharedOverride) return *sharedOverride;
    static ThumbnailService service(Config::applicationSupport());
    return service;
}

void ThumbnailService::setSharedForTesting(ThumbnailService* service) { sharedOverride = service; }

ThumbnailService::ThumbnailService(const fs::path& applicationSupport) : ThumbnailService(applicationSupport, Limits{}) {}

ThumbnailService::ThumbnailService(const fs::path& applicationSupport, Limits limits)
    : folder_(applicationSupport / "OmbrelThumbnails"), limits_(limits), worker_(std::make_unique<platform::SerialWorker>("thumbnails")) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
}

// Addresses with the same page identity share one picture. The hex digest also suits a file name
// and contains no dash, which evictIfNeeded needs to split names.
std::string ThumbnailService::keyFor(const Url& url) { return crypto::sha256Hex(url.pageIdentityKey()); }

fs::path ThumbnailService::fileFor(ImageType type, const std::string& key) const {
    return folder_ / (key + (type == ImageType::thumbnail ? "-thumb.png" : "-hero.img"));
}

// Gives each site node a key of its own, apart from the page it shows, so saving a tile's picture
// does not replace that page's. save recognizes the scheme and keeps such pictures in memory
// alone.
Url ThumbnailService::liveCursorKey(const Uuid& siteNodeId) {
    return *Url::parse(std::string(kLiveTileScheme) + "://" + siteNodeId.toString());
}

void ThumbnailService::save(ImageType type, const std::string& png, const Url& url, bool toDisk) {
    // A rejected picture leaves the earlier one in place and emits nothing.
    if (png.empty() || png.size() > kMaxImageBytes) return;
    // A call's frames never reach the disk, nor the copies a live tile shows of its page's.
    toDisk = toDisk && !url.isLiveVideoPage() && url.scheme() != kLiveTileScheme;
    const std::string key = keyFor(url);
    const auto entry = std::make_pair(key, type);
    // Shared between the memory map and the queued write, so the bytes stay alive for the worker
    // even if the entry is pushed out of memory before the file is written.
    auto image = std::make_shared<const std::string>(png);
    {
        std::lock_guard lock(memoryMutex_);
        memory_[entry] = image;
        // Saving again moves the entry to the back, which also keeps it from appearing twice. The
        // front is thus the picture saved longest ago; reads do not change the order. The map and
        // the list must change together, or entries would stay in the map with nothing left to
        // evict them.
        std::erase(memoryOrder_, entry);
        memoryOrder_.push_back(entry);
        while (memoryOrder_.size() > kMemoryEntries) {
            memory_.erase(memoryOrder_.front());
            memoryOrder_.erase(memoryOrder_.begin());
        }
    }
    if (!toDisk) {
        imageUpdated_.emit(url, type);
        return;
    }
    const fs::path file = fileFor(type, key);
    worker_->submit([this, file, image] {
        try {
            platform::writeFileAtomically(file, *image);
        } catch (const std::exception& error) {
            platform::logLine(std::string("❌ Failed to save page image: ") + error.what());
        }
        evictIfNeeded();
    });
    // Emitted with memoryMutex_ released, so a listener may call cachedImage without deadlock. The
    // file may not exist yet at this point; the new picture is served from memory.
    imageUpdated_.emit(url, type);
}

// Run on the worker after each file write. With maxPages 2 and pages A, B and C written in that
// order, A's files go and the loop stops at two pages, provided the bytes fit as well; otherwise B
// follows.
void ThumbnailService::evictIfNeeded() {
    // A page's files (its thumbnail and hero) go together, by the newest write of either.
    struct Stored {
        std::vector<fs::path> files;
        std::uintmax_t size = 0;
        fs::file_time_type written = fs::file_time_type::min();
    };
    std::map<std::string, Stored> pages;
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "ab12-thumb.png" and "ab12-hero.img" both give the key "ab12" and so count as one page.
        // A name without a dash is neither counted nor removed.
        const auto dash = name.rfind('-');
        if (dash == std::string::npos) continue;
        auto& page = pages[name.substr(0, dash)];
        std::error_code ignored;
        const auto written = fs::last_write_time(it->path(), ignored);
        const auto size = platform::allocatedFileSize(it->path());
        page.files.push_back(it->path());
        page.size += size;
        total += size;
        if (!ignored) page.written = std::max(page.written, written);
    }
    // A listing that broke off removes nothing, since its totals and ages would be incomplete.
    if (error || (pages.size() <= limits_.maxPages && total <= limits_.maxBytesOnDisk)) return;
    std::vector<const Stored*> oldestFirst;
    // The pointers stay valid because the map is not changed from here on. A page whose write time
    // could not be read still has the minimum time and sorts first.
    for (const auto& [key, page] : pages) oldestFirst.push_back(&page);
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [](const Stored* a, const Stored* b) { return a->written < b->written; });
    std::size_t remaining = pages.size();
    std::size_t removed = 0;
    for (const Stored* page : oldestFirst) {
        if (remaining <= limits_.maxPages && total <= limits_.maxBytesOnDisk) break;
        for (const auto& file : page->files) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        // The size is capped at the total because the counter is unsigned: going below zero would
        // wrap to a huge value and drive the loop to remove every page.
        total -= std::min(total, page->size);
        --remaining;
        ++removed;
    }
    platform::logLine("📸 Page images: removed the files of " + std::to_string(removed) + " pages written longest ago");
}

std::optional<std::string> ThumbnailService::cachedImage(ImageType type, const Url& url) {
    const std::string key = keyFor(url);
    std::shared_ptr<const std::string> held;
    {
        std::lock_guard lock(memoryMutex_);
        if (const auto found = memory_.find({key, type}); found != memory_.end()) held = found->second;
    }
    // The bytes are copied after the lock is released; the shared pointer keeps them alive even if
    // a save evicts the entry meanwhile. A picture read from disk is not put back into memory.
    if (held) return *held;
    // Images no longer held in memory are read back from their files.
    const auto data = platform::readFile(fileFor(type, key));
    if (!data || data->empty()) return std::nullopt;
    return data;
}

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

/// The attributes of the tag starting right after its name at `at` (names lower-cased).
std::map<std::string, std::string> attributesAt(const std::string& html, std::size_t at) {
    // A small forward scan, not a full HTML parser: rel="canonical" href=/a> gives rel and href
    // with the values canonical and /a. An attribute without a value is stored with an empty one,
    // and values keep their case and their entities.
    std::map<std::string, std::string> attributes;
    std::size_t i = at;
    while (i < html.size()) {
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size() || html[i] == '>') break;
        const std::size_t nameStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
        std::string name = lowered(html.substr(nameStart, i - nameStart));
        while (i < html.size() && isSpace(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isSpace(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const std::size_t end = html.find(quote, i);
                // A quote that is never closed takes the rest of the text as its value; i then
                // lies past the end and the outer loop stops.
                const std::size_t stop = end == std::string::npos ? html.size() : end;
                value = html.substr(i, stop - i);
                i = stop + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        // emplace keeps the first of two attributes with the same name, as HTML does.
        if (!name.empty()) attributes.emplace(std::move(name), std::move(value));
    }
    return attributes;
}

std::string trimmed(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    return text.substr(a, b - a);
}

std::string decodedEntities(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};
    for (const auto& [from, to] : entities) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::char_traits<char>::length(from), to);
    }
    return text;
}

// Attribute values arrive with entities still in them, so "?a=1&amp;b=2" must be decoded before it
// is parsed. With a base, a relative value such as "/page" is resolved against it; without one,
// the text has to be a full address with a valid host.
std::optional<Url> absoluteURL(const std::string& value, const std::optional<Url>& base) {
    const std::string text = trimmed(decodedEntities(value));
    if (text.empty()) return std::nullopt;
    if (base) {
        auto resolved = base->resolve(text);
        if (resolved && resolved->hasValidHost()) return resolved;
        return std::nullopt;
    }
    auto parsed = Url::parse(text);
    if (parsed && parsed->hasValidHost()) return parsed;
    return std::nullopt;
}

}  // namespace

// Returns the attribute of the first tag in the text that has both key and attribute and whose key
// holds one of the values as a word. Pass tag, key, values and attribute in lower case, since they
// are compared with lower-cased text.
std::optional<std::string> ThumbnailService::findTagAttribute(const std::string& html, const std::string& tag,
                                                              const std::string& key,
                                                              const std::vector<std::string>& values,
                                                              const std::string& attribute) {
    // Lower-casing works byte by byte, so positions found in this copy also fit html, from which
    // the result is read with its case intact.
    const std::string lower = lowered(html);
    const std::string opening = "<" + tag;
    for (std::size_t at = lower.find(opening); at != std::string::npos; at = lower.find(opening, at + 1)) {
        const std::size_t after = at + opening.size();
        // Without this check, a search for "link" would also stop at a longer tag name that starts
        // with it.
        if (after >= lower.size() || !(isSpace(lower[after]) || lower[after] == '/' || lower[after] == '>')) continue;
        const auto attributes = attributesAt(html, after);
        const auto keyed = attributes.find(key);
        const auto wanted = attributes.find(attribute);
        if (keyed == attributes.end() || wanted == attributes.end()) continue;
        // The added spaces turn the search into a whole-word match: "Alternate Canonical" becomes
        // " alternate canonical " and contains " canonical ", while "canonicals" does not match.
        const std::string words = " " + lowered(keyed->second) + " ";
        for (const auto& value : values) {
            std::string spaced = words;
            std::replace_if(spaced.begin(), spaced.end(), isSpace, ' ');
            if (spaced.find(" " + value + " ") != std::string::npos) return wanted->second;
        }
    }
    return std::nullopt;
}

// The canonical link is tried first, then og:url under property, then under name. A claim that
// does not resolve or is not fetchable falls through to the next source, though each source offers
// just its first matching tag.
std::optional<Url> ThumbnailService::canonicalURLClaim(const std::string& html, const std::optional<Url>& base) {
    // Only a public web address counts: a page that names a file or a local host as
    // itself would otherwise have the program fetch its page again at every capture.
    if (const auto link = findTagAttribute(html, "link", "rel", {"canonical"}, "href"))
        if (auto claim = absoluteURL(*link, base); claim && hero_image::isFetchableAddress(*claim)) return claim;
    for (const char* key : {"property", "name"})
        if (const auto meta = findTagAttribute(html, "meta", key, {"og:url"}, "content"))
            if (auto claim = absoluteURL(*meta, base); claim && hero_image::isFetchableAddress(*claim)) return claim;
    return std::nullopt;
}

// Queues a marker task and waits for it, relying on the worker to run tasks in the order
// submitted: once the marker runs, earlier writes and their evictions are done. Calling this from
// a task on the worker would block forever, as the marker could not start.
void ThumbnailService::waitForBackgroundWork() {
    std::promise<void> done;
    auto finished = done.get_future();
    worker_->submit([&done] { done.set_value(); });
    finished.wait();
}

}  // namespace ombrel
