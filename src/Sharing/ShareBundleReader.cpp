#include "Sharing/ShareBundleReader.h"

#include "Platform/PageTitle.h"
#include "Platform/ZipArchive.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace ombrel::sharing {

namespace {

constexpr std::string_view kImagePrefix = "images/";

nlohmann::json parseEntry(const std::string& bytes, ShareError::Kind failure) {
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded()) throw ShareError(failure);
    return json;
}

/// Unpacks entries within one budget for the whole archive.
struct Unpacker {
    const platform::ZipArchive& archive;
    std::size_t left;

    template <typename Entry>
    std::string take(const Entry& entry) {
        try {
            std::string bytes = archive.extract(entry, left);
            left -= bytes.size();
            return bytes;
        } catch (const platform::ZipEntryTooLarge&) {
            throw ShareError(ShareError::Kind::tooLarge);
        }
    }
};

bool isWebPage(const Page& page) { return page.url.isHttpOrHttps(); }

// A share file says what it likes: every name and text takes the program's bounds (a
// name one line of at most 300 characters without control or direction characters, a
// summary 1,000 characters), and an address loses any user name and password.
std::string boundedName(const std::string& text) { return platform::PageTitle::bounded(text); }
std::string boundedText(const std::string& text) { return platform::PageDescription::bounded(text); }
std::optional<std::string> boundedText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return boundedText(*text);
}
Url withoutUserInfo(const Url& url) { return url.user() || url.password() ? url.withoutUserInfo() : url; }

void bound(Page& page) {
    page.url = withoutUserInfo(page.url);
    if (page.heroImageURL) page.heroImageURL = withoutUserInfo(*page.heroImageURL);
    page.title = boundedName(page.title);
    page.description = boundedText(page.description);
    page.tldrSummary = boundedText(page.tldrSummary);
}

void bound(SiteNode& node) {
    node.topic = boundedName(node.topic);
    node.contentSummary = boundedText(node.contentSummary);
    if (node.originSearchQuery) node.originSearchQuery = boundedName(*node.originSearchQuery);
    for (auto& page : node.pages) bound(page);
}

void bound(Subtopic& subtopic) {
    subtopic.name = boundedName(subtopic.name);
    subtopic.contentSummary = boundedText(subtopic.contentSummary);
}

void bound(Branch& branch) {
    branch.name = boundedName(branch.name);
    branch.contentSummary = boundedText(branch.contentSummary);
    branch.semanticKeywords = boundedText(branch.semanticKeywords);
    for (auto& sub : branch.subtopics) bound(sub);
    for (auto& node : branch.siteNodes) bound(node);
}

template <typename Payload>
void boundLists(Payload& payload) {
    for (auto& sub : payload.subtopics) bound(sub);
    for (auto& node : payload.siteNodes) bound(node);
    for (auto& page : payload.pages) bound(page);
}

/// Leaves out of the lists every page that is not a web page; the number left out.
std::size_t dropNonWebPages(std::vector<SiteNode>& siteNodes, std::vector<Page>& pages) {
    std::unordered_set<Uuid> dropped;
    std::erase_if(pages, [&](const Page& page) {
        if (isWebPage(page)) return false;
        dropped.insert(page.id);
        return true;
    });
    for (auto& node : siteNodes) {
        std::erase_if(node.pages, [&](const Page& page) {
            if (isWebPage(page)) return false;
            dropped.insert(page.id);
            return true;
        });
        if (node.lastViewedPageId && dropped.count(*node.lastViewedPageId)) node.lastViewedPageId.reset();
    }
    return dropped.size();
}

/// The pages an import adds: listed in one of `siteNodes` (of `nodeIds`, when given)
/// and in the page list, each once.
std::size_t importable(const std::vector<SiteNode>& siteNodes, const std::vector<Page>& pages,
                       const std::unordered_set<Uuid>* nodeIds) {
    std::unordered_set<Uuid> listed;
    for (const auto& page : pages) listed.insert(page.id);
    std::unordered_set<Uuid> counted;
    for (const auto& node : siteNodes) {
        if (nodeIds && !nodeIds->count(node.id)) continue;
        for (const auto& page : node.pages)
            if (listed.count(page.id)) counted.insert(page.id);
    }
    return counted.size();
}

}  // namespace

ShareBundle ShareBundleReader::read(std::string bytes) { return read(std::move(bytes), Limits{}); }

ShareBundle ShareBundleReader::read(std::string bytes, const Limits& limits) {
    if (bytes.size() > kMaxArchiveBytes) throw ShareError(ShareError::Kind::notAZip);
    const auto archive = platform::ZipArchive::open(std::move(bytes));
    if (!archive) throw ShareError(ShareError::Kind::notAZip);
    const auto paths = archive->paths();
    if (paths.size() > limits.entries) throw ShareError(ShareError::Kind::tooLarge);
    if (!archive->contains("manifest.json")) throw ShareError(ShareError::Kind::missingManifest);
    Unpacker unpack{*archive, limits.unpackedBytes};

    ShareBundle bundle;
    bundle.manifest = ShareManifest::fromJson(
        parseEntry(unpack.take(std::string("manifest.json")), ShareError::Kind::invalidFormat));
    if (bundle.manifest.format != ShareManifest::kFormat) throw ShareError(ShareError::Kind::invalidFormat);
    if (bundle.manifest.formatVersion != ShareManifest::kFormatVersion)
        throw ShareError(ShareError::Kind::unsupportedVersion, bundle.manifest.formatVersion);
    if (!archive->contains("payload.json")) throw ShareError(ShareError::Kind::missingPayload);
    std::string payload = unpack.take(std::string("payload.json"));
    if (payloadDigest(payload) != bundle.manifest.payloadSha256)
        throw ShareError(ShareError::Kind::payloadHashMismatch);
    // The digest matched, so the bytes are the sender's share encoding: a payload that
    // is not JSON is a damaged share, and its records decode with their own errors.
    auto json = parseEntry(payload, ShareError::Kind::invalidFormat);
    payload = std::string();
    if (bundle.manifest.kind == ShareKind::map) {
        bundle.mapPayload = MapPayload::fromJson(json);
        json = nullptr;
        auto& map = *bundle.mapPayload;
        map.map.name = boundedName(map.map.name);
        for (auto& topic : map.branches) bound(topic);
        boundLists(map);
        bundle.skippedPages = dropNonWebPages(map.siteNodes, map.pages);
        std::unordered_set<Uuid> nodeIds;
        for (const auto& topic : map.branches)
            for (const auto& node : topic.siteNodes) nodeIds.insert(node.id);
        bundle.importablePages = importable(map.siteNodes, map.pages, &nodeIds);
    } else {
        bundle.topicPayload = TopicPayload::fromJson(json);
        json = nullptr;
        auto& topic = *bundle.topicPayload;
        bound(topic.branch);
        boundLists(topic);
        bundle.skippedPages = dropNonWebPages(topic.siteNodes, topic.pages);
        bundle.importablePages = importable(topic.siteNodes, topic.pages, nullptr);
    }

    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (path.size() <= kImagePrefix.size() || path.compare(0, kImagePrefix.size(), kImagePrefix) != 0) continue;
        // Later entries of one name win.
        bundle.images[path.substr(kImagePrefix.size())] = unpack.take(i);
    }
    if (bundle.manifest.hasImages == bundle.images.empty())
        throw ShareError(ShareError::Kind::imagePresenceMismatch);
    return bundle;
}

}  // namespace ombrel::sharing
