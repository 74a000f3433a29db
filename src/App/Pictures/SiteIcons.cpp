/*
 * Forwards to the favicon cache, so that users of the header need only a forward declaration of
 * it.
 */
#include "App/Pictures/SiteIcons.h"

#include "Services/Favicons/FaviconCache.h"

#include <string_view>

namespace ombrel {

// The header repeats the cache's two strings; the build stops if a copy drifts. Wrapping in
// `string_view` compares the characters, not the pointers.
static_assert(std::string_view(SiteIcons::kUpdatedNotification) == FaviconCache::kUpdatedNotification);
static_assert(std::string_view(SiteIcons::kFilesystemHost) == FaviconCache::kFilesystemHost);

SiteIcons::SiteIcons(FaviconCache& cache) : cache_(&cache) {}

SiteIcons SiteIcons::shared() { return SiteIcons(FaviconCache::shared()); }

std::string SiteIcons::siteKey(const Url& page) { return FaviconCache::siteKey(page); }

std::optional<std::string> SiteIcons::icon(const std::string& site) const { return cache_->image(site); }

void SiteIcons::resolve(const std::string& site, int size) const { cache_->resolve(site, size); }

}  // namespace ombrel
