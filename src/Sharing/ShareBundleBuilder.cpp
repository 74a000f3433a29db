/*
 * Turns live topics into a bundle ready for writing. Both builders pass topics through
 * `sharedForm` and take the site node and page lists from the result, so the lists and the topics
 * agree. `finish` then takes the digest of the encoded payload, loads the images and fills in the
 * manifest; the decoded payload joins the bundle last.
 */
#include "Sharing/ShareBundleBuilder.h"

#include "Services/ThumbnailService.h"
#include "Sharing/ShareBundleReader.h"

#include <algorithm>

namespace ombrel::sharing {

namespace {

// Names are cleaned before addresses are swapped. `liveSanitizedBranch` recognises the program's
// own documents by their local address and passes over them when naming the topic; behind a
// published address such a summary could pass for the topic's first site.
Branch sharedForm(const Branch& branch, const SummaryURLResolver& resolver) {
    return ShareDisplayName::applyingSummaryResolver(resolver, ShareDisplayName::liveSanitizedBranch(branch));
}

std::vector<Page> pagesOf(const std::vector<SiteNode>& nodes) {
    std::vector<Page> pages;
    for (const auto& node : nodes) pages.insert(pages.end(), node.pages.begin(), node.pages.end());
    return pages;
}

std::map<std::string, std::string> loadImages(const std::vector<Page>& pages,
                                              const ShareBundleBuilder::ImageLoader& loader) {
    std::map<std::string, std::string> images;
    if (!loader) return images;
    // Within what a reader takes (`ShareBundleReader`'s bounds): a picture past its own
    // bound stays out, and once the images' budget is spent the later ones do too.
    std::size_t total = 0;
    for (const auto& page : pages) {
        auto image = loader(page.url);
        if (!image || image->first.empty()) continue;
        // A later page giving the same file replaces the earlier's bytes.
        const auto earlier = images.find(image->first);
        // The bytes being replaced are given back before the budget is checked. With 60 MB held,
        // of which 10 MB under this name, a 12 MB picture gives 60 - 10 + 12 = 62 MB and fits
        // within 64 MB. `total` includes every stored picture, so the subtraction cannot wrap
        // below zero. A picture refused here leaves the earlier one in place, and a smaller later
        // one may still fit.
        const std::size_t replaced = earlier == images.end() ? 0 : earlier->second.size();
        const std::size_t size = image->second.size();
        if (size > ShareBundleReader::kMaxImageBytes || total - replaced + size > ShareBundleReader::kMaxImagesBytes)
            continue;
        total = total - replaced + size;
        images[image->first] = std::move(image->second);
    }
    return images;
}

ShareBundle finish(ShareKind kind, std::string payloadText, const std::vector<Page>& pages, bool includeImages,
                   const std::string& appVersion, Date now, const ShareBundleBuilder::ImageLoader& loader) {
    ShareBundle bundle;
    bundle.manifest.kind = kind;
    bundle.manifest.createdAt = now;
    bundle.manifest.creator = {"Ombrel", appVersion};
    bundle.payloadText = std::move(payloadText);
    // Taken from the stored text, since the parameter has been moved from; the writer reuses this
    // text only while its digest still matches.
    bundle.manifest.payloadSha256 = payloadDigest(bundle.payloadText);
    if (includeImages) bundle.images = loadImages(pages, loader);
    // Follows what was loaded, not what was asked for: the reader refuses a share whose flag and
    // image entries disagree.
    bundle.manifest.hasImages = !bundle.images.empty();
    return bundle;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ShareBundleBuilder::defaultImageLoader(const Url& pageURL) {
    auto data = ThumbnailService::shared().getCachedHeroImage(pageURL);
    if (!data || data->empty()) return std::nullopt;
    return std::make_pair("hero_" + payloadDigest(pageURL.pageIdentityKey()) + ".jpg", std::move(*data));
}

ShareBundle ShareBundleBuilder::buildTopic(const Branch& branch, const std::vector<Branch>& branches,
                                           bool includeImages, const std::string& appVersion, Date now,
                                           const ImageLoader& imageLoader,
                                           const SummaryURLResolver& summaryURLResolver) {
    if (std::none_of(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == branch.id; }))
        throw ShareError(ShareError::Kind::branchNotInGraph);
    TopicPayload payload;
    payload.branch = sharedForm(branch, summaryURLResolver);
    // Copied from the cleaned topic rather than the `branch` argument, which still holds deleted
    // records and local addresses.
    payload.subtopics = payload.branch.subtopics;
    payload.siteNodes = payload.branch.siteNodes;
    payload.pages = pagesOf(payload.siteNodes);
    auto bundle = finish(ShareKind::topic, payload.shareText(), payload.pages, includeImages, appVersion, now, imageLoader);
    // Moved only now, because `finish` needs the payload's text and pages.
    bundle.topicPayload = std::move(payload);
    return bundle;
}

ShareBundle ShareBundleBuilder::buildMap(const Map& map, const std::vector<Branch>& branches, bool includeImages,
                                         const std::string& appVersion, Date now, const ImageLoader& imageLoader,
                                         const SummaryURLResolver& summaryURLResolver) {
    MapPayload payload;
    std::vector<std::optional<std::string>> names;
    for (const auto& branch : branches) {
        // Deleted topics have to be stopped here: `liveSanitizedBranch` filters the records inside
        // a topic but does not look at the topic's own deletion mark.
        if (branch.mapId != map.id || branch.deletedAt) continue;
        auto shared = sharedForm(branch, summaryURLResolver);
        payload.subtopics.insert(payload.subtopics.end(), shared.subtopics.begin(), shared.subtopics.end());
        payload.siteNodes.insert(payload.siteNodes.end(), shared.siteNodes.begin(), shared.siteNodes.end());
        // The cleaned name is copied before the topic is moved away. A topic that ended up as
        // "Untitled" is still a placeholder, so `resolve` passes over it when naming the map.
        names.emplace_back(shared.name);
        payload.branches.push_back(std::move(shared));
    }
    payload.pages = pagesOf(payload.siteNodes);
    payload.map = map;
    payload.map.name = ShareDisplayName::resolve(map.name, names);
    auto bundle = finish(ShareKind::map, payload.shareText(), payload.pages, includeImages, appVersion, now, imageLoader);
    bundle.mapPayload = std::move(payload);
    return bundle;
}

}  // namespace ombrel::sharing
