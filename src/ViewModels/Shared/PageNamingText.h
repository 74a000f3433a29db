#pragma once

#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <string>

namespace ombrel {

/// What a page tells about itself for naming its topic: its markup, its title and its
/// description, each bounded (a page may hold megabytes of any of them).
struct PageNamingText {
    std::string html;
    std::string title;
    std::string description;
};

/// Reads the page a web view shows. The title is the engine's, or the document's when the
/// engine has none, or the address's display name when neither has one; a script that
/// fails reads as empty.
platform::Task<PageNamingText> readPageNamingText(platform::WebViewPtr webView, Url url);

}  // namespace ombrel
