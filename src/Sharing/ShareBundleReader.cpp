#include "Sharing/ShareBundleReader.h"

#include "Platform/Crypto.h"
#include "Platform/PageTitle.h"
#include "Platform/ZipArchive.h"
#include "Sharing/SharePayloadReader.h"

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

/// The whole entry, within `maxBytes` (declared and actual).
std::string takeEntry(const platform::ZipArchive& archive, std::size_t index, std::size_t maxBytes) {
    if (const auto declared = archive.declaredSize(index); declared && *declared > maxBytes)
        throw ShareError(ShareError::Kind::tooLarge);
    try {
        return archive.extract(index, maxBytes);
    } catch (const platform::ZipEntryTooLarge&) {
        throw ShareError(ShareError::Kind::tooLarge);
    }
}

/// Reads the payload entry through `readPayload`, a piece at a time, with its digest
/// taken on the way when `digest` is given.
PayloadRead streamPayload(const platform::ZipArchive& archive, std::size_t index, std::size_t maxBytes,
                          ShareKind kind, bool keep, crypto::Sha256Stream* digest) {
    auto entry = archive.openEntry(index, maxBytes);
    const PayloadSource source = [&](char* buffer, std::size_t size) {
        std::size_t n = 0;
        try {
            n = entry.read(buffer, size);
        } catch (const platform::ZipEntryTooLarge&) {
            throw ShareError(ShareError::Kind::tooLarge);
        }
        if (digest) digest->update(std::string_view(buffer, n));
        return n;
    };
    try {
        return readPayload(kind, source, keep);
    } catch (const ShareError& error) {
        if (error.kind() == ShareError::Kind::tooLarge || !digest) throw;
        // A payload that does not read is first of all one that may not match its digest.
        char rest[16384];
        while (source(rest, sizeof rest) > 0) {
        }
        throw;
    } catch (const RecordCodingError&) {
        if (!digest) throw;
        char rest[16384];
        while (source(rest, sizeof rest) > 0) {
        }
        throw;
    }
}

/// The payload, checked against the manifest's digest before it is trusted. A large one
/// is read once to check it, holding one record at a time, and once more to keep it.
PayloadRead checkedPayload(const platform::ZipArchive& archive, std::size_t index, std::size_t maxBytes,
                           const ShareManifest& manifest) {
    const auto declared = archive.declaredSize(index);
    if (declared && *declared > maxBytes) throw ShareError(ShareError::Kind::tooLarge);
    const bool checkFirst = !declared || *declared > ShareBundleReader::kCheckedFirstPayloadBytes;
    crypto::Sha256Stream digest;
    std::exception_ptr unread;
    PayloadRead read;
    try {
        read = streamPayload(archive, index, maxBytes, manifest.kind, !checkFirst, &digest);
    } catch (const ShareError& error) {
        if (error.kind() == ShareError::Kind::tooLarge) throw;
        unread = std::current_exception();
    } catch (const RecordCodingError&) {
        unread = std::current_exception();
    }
    if (digest.finishHex() != manifest.payloadSha256) throw ShareError(ShareError::Kind::payloadHashMismatch);
    // The digest matched, so the bytes are the sender's share encoding: a payload that
    // is not JSON is a damaged share, and its records decode with their own errors.
    if (unread) std::rethrow_exception(unread);
    if (!checkFirst) return read;
    return streamPayload(archive, index, maxBytes, manifest.kind, true, nullptr);
}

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
    // What the images declare, checked before anything is unpacked: a small archive
    // may claim to unpack to gigabytes.
    std::vector<std::size_t> imageEntries;
    std::uint64_t imagesDeclared = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (path.size() <= kImagePrefix.size() || path.compare(0, kImagePrefix.size(), kImagePrefix) != 0) continue;
        const auto declared = archive->declaredSize(i).value_or(0);
        if (declared > limits.imageBytes) throw ShareError(ShareError::Kind::tooLarge);
        imagesDeclared += declared;
        if (imagesDeclared > limits.imagesBytes) throw ShareError(ShareError::Kind::tooLarge);
        imageEntries.push_back(i);
    }
    const auto manifestIndex = archive->indexOf("manifest.json");
    if (!manifestIndex) throw ShareError(ShareError::Kind::missingManifest);

    ShareBundle bundle;
    bundle.manifest = ShareManifest::fromJson(
        parseEntry(takeEntry(*archive, *manifestIndex, kMaxManifestBytes), ShareError::Kind::invalidFormat));
    if (bundle.manifest.format != ShareManifest::kFormat) throw ShareError(ShareError::Kind::invalidFormat);
    if (bundle.manifest.formatVersion != ShareManifest::kFormatVersion)
        throw ShareError(ShareError::Kind::unsupportedVersion, bundle.manifest.formatVersion);
    const auto payloadIndex = archive->indexOf("payload.json");
    if (!payloadIndex) throw ShareError(ShareError::Kind::missingPayload);
    PayloadRead payload = checkedPayload(*archive, *payloadIndex, limits.payloadBytes, bundle.manifest);
    if (bundle.manifest.kind == ShareKind::map) {
        bundle.mapPayload = std::move(payload.map);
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
        bundle.topicPayload = std::move(payload.topic);
        auto& topic = *bundle.topicPayload;
        bound(topic.branch);
        boundLists(topic);
        bundle.skippedPages = dropNonWebPages(topic.siteNodes, topic.pages);
        bundle.importablePages = importable(topic.siteNodes, topic.pages, nullptr);
    }

    std::size_t imagesLeft = limits.imagesBytes;
    for (const std::size_t i : imageEntries) {
        // Each within its own bound and what the images may take together.
        std::string image = takeEntry(*archive, i, std::min(limits.imageBytes, imagesLeft));
        imagesLeft -= image.size();
        // Later entries of one name win.
        bundle.images[paths[i].substr(kImagePrefix.size())] = std::move(image);
    }
    if (bundle.manifest.hasImages == bundle.images.empty())
        throw ShareError(ShareError::Kind::imagePresenceMismatch);
    return bundle;
}

}  // namespace ombrel::sharing
