#pragma once

// Which site a host stands for in the map: the registrable domain, with the former hosts
// of one social network taken as its current domain, and which hosts are general web
// search engines (their boxes are never matched or merged by site). The rules every
// lookup and filing step "by site" follows.

#include "Platform/Url.h"

#include <string>
#include <string_view>

namespace ombrel::site_domain {

/// The site of a host: its registrable domain on the public suffix list, with the
/// former hosts of one social network mapped to its current domain. Lower-case;
/// the empty host gives the empty text.
std::string baseDomain(std::string_view host);
/// The site of a URL's effective host ("filesystem" for file URLs).
std::string baseDomain(const Url& url);

/// True for a host of a general web search engine (such a box is never merged into).
bool isSearchEngineHost(std::string_view host);

}  // namespace ombrel::site_domain
