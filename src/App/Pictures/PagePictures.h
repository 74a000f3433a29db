#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/connection.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel {

class ThumbnailService;

/// The pictures the front end shows of pages, read from the one store of page images:
/// a page's thumbnail (the page as it was shown) and its hero image (the picture that
/// stands for it). A small handle over the store, which outlives it; copies read the
/// same store.
class PagePictures {
public:
    enum class Kind { thumbnail, hero };

    explicit PagePictures(ThumbnailService& store);
    /// Over the process-wide store as it stands now.
    static PagePictures ofSharedStore();

    /// The stored picture of a page: memory first, then its file. Any thread.
    std::optional<std::string> picture(Kind kind, const Url& page) const;
    /// Calls `slot` with the page's address each time one of its pictures changes (main
    /// thread, as the picture is saved). Disconnect to stop.
    sigc::connection onChanged(std::function<void(const Url&)> slot) const;

    /// The pseudo-address under which the pictures of a site node's live tile are kept.
    static Url liveKey(const Uuid& siteNodeId);

private:
    ThumbnailService* store_;
};

}  // namespace ombrel
