#pragma once

#include "Platform/Url.h"

#include <optional>
#include <string>

namespace ombrel {

class FaviconCache;

/// The icons of websites the front end shows, by site key, read from the favicon cache:
/// a small handle over the cache, which outlives it. Each answer the cache gets (an icon
/// or none) is posted on the default notification centre as `kUpdatedNotification`,
/// user info "host": the site's key.
class SiteIcons {
public:
    static constexpr const char* kUpdatedNotification = "FaviconCacheUpdated";
    /// The site key that stands for local files: it has no icon and is never asked for one.
    static constexpr const char* kFilesystemHost = "filesystem";

    explicit SiteIcons(FaviconCache& cache);
    /// Over the process-wide cache.
    static SiteIcons shared();

    /// The key of the site a page belongs to (its origin for a web page, `kFilesystemHost`
    /// for a local file, empty for anything else).
    static std::string siteKey(const Url& page);

    /// The icon's file bytes, when the site has one. Any thread.
    std::optional<std::string> icon(const std::string& site) const;
    /// Asks for the site's icon at `size` pixels (nothing when it has one, is being asked
    /// for, or was found missing too recently); an announcement follows the answer. Main thread.
    void resolve(const std::string& site, int size) const;

private:
    FaviconCache* cache_;
};

}  // namespace ombrel
