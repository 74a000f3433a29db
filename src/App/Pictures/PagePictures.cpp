/*
 * Narrows the image store to what the front end needs: the two kinds of picture are mapped to the
 * store's own image types, and its update signal is reduced to the page's address.
 */
#include "App/Pictures/PagePictures.h"

#include "Services/ThumbnailService.h"

namespace ombrel {

PagePictures::PagePictures(ThumbnailService& store) : store_(&store) {}

PagePictures PagePictures::ofSharedStore() { return PagePictures(ThumbnailService::shared()); }

std::optional<std::string> PagePictures::picture(Kind kind, const Url& page) const {
    return store_->cachedImage(kind == Kind::hero ? ThumbnailService::ImageType::hero
                                                  : ThumbnailService::ImageType::thumbnail,
                               page);
}

// The image type is dropped, so a listener can't tell which picture changed and has to read again
// each kind it shows.
sigc::connection PagePictures::onChanged(std::function<void(const Url&)> slot) const {
    return store_->imageUpdated().connect(
        [slot = std::move(slot)](const Url& page, ThumbnailService::ImageType) { slot(page); });
}

Url PagePictures::liveKey(const Uuid& siteNodeId) { return ThumbnailService::liveCursorKey(siteNodeId); }

}  // namespace ombrel
