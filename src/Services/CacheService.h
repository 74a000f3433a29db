#pragma once

#include "Platform/Url.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// The on-disk caches of visited pages under Application Support: a JSON snapshot of
/// each page's HTML and title ("OmbrelCache/<key>.json") and the page's web archive
/// ("OmbrelWebArchives/<key>.webarchive"). The key is the SHA-256 of the URL's
/// absolute string in lower-case hex: no normalisation. Files are replaced atomically
/// and readable by the owner only. Entries are never expired here.
/// Runs synchronously on the caller's thread (the main thread).
class CacheService {
public:
    /// The one page cache, over `Config::applicationSupport()`.
    static CacheService& shared();

    /// A cache under `applicationSupport`; creates both folders (failures ignored).
    explicit CacheService(const std::filesystem::path& applicationSupport);
    virtual ~CacheService() = default;
    CacheService(const CacheService&) = delete;
    CacheService& operator=(const CacheService&) = delete;

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    const std::filesystem::path& webArchiveDirectory() const { return webArchiveDirectory_; }

    /// Replaces the page's web archive with `data`; logs the outcome.
    virtual void saveWebArchive(const Url& url, std::string_view data);
    /// The page's web archive; no value (and no log line) when none was saved.
    virtual std::optional<std::string> getWebArchive(const Url& url);
    /// Replaces the page's snapshot {"url", "html", "title", "cachedAt"}; failures are silent.
    virtual void cachePage(const Url& url, std::string_view html, std::string_view title);

    /// The cache key of a URL.
    static std::string cacheKeyFor(const Url& url);

private:
    std::filesystem::path cacheDirectory_;
    std::filesystem::path webArchiveDirectory_;
};

}  // namespace ombrel
