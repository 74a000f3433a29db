#include "Sharing/ShareBundleReader.h"

#include "Platform/ZipArchive.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

namespace {

constexpr std::string_view kImagePrefix = "images/";

nlohmann::json parseEntry(const std::string& bytes, ShareError::Kind failure) {
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded()) throw ShareError(failure);
    return json;
}

}  // namespace

ShareBundle ShareBundleReader::read(std::string bytes) {
    if (bytes.size() > kMaxArchiveBytes) throw ShareError(ShareError::Kind::notAZip);
    const auto archive = platform::ZipArchive::open(std::move(bytes));
    if (!archive) throw ShareError(ShareError::Kind::notAZip);
    if (!archive->contains("manifest.json")) throw ShareError(ShareError::Kind::missingManifest);

    ShareBundle bundle;
    bundle.manifest = ShareManifest::fromJson(
        parseEntry(archive->extract("manifest.json", kMaxEntryBytes), ShareError::Kind::invalidFormat));
    if (bundle.manifest.format != ShareManifest::kFormat) throw ShareError(ShareError::Kind::invalidFormat);
    if (bundle.manifest.formatVersion != ShareManifest::kFormatVersion)
        throw ShareError(ShareError::Kind::unsupportedVersion, bundle.manifest.formatVersion);
    if (!archive->contains("payload.json")) throw ShareError(ShareError::Kind::missingPayload);
    const std::string payload = archive->extract("payload.json", kMaxEntryBytes);
    if (payloadDigest(payload) != bundle.manifest.payloadSha256)
        throw ShareError(ShareError::Kind::payloadHashMismatch);
    // The digest matched, so the bytes are the sender's share encoding: a payload that
    // is not JSON is a damaged share, and its records decode with their own errors.
    const auto json = parseEntry(payload, ShareError::Kind::invalidFormat);
    if (bundle.manifest.kind == ShareKind::map)
        bundle.mapPayload = MapPayload::fromJson(json);
    else
        bundle.topicPayload = TopicPayload::fromJson(json);

    const auto paths = archive->paths();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& path = paths[i];
        if (path.size() <= kImagePrefix.size() || path.compare(0, kImagePrefix.size(), kImagePrefix) != 0) continue;
        // Later entries of one name win.
        bundle.images[path.substr(kImagePrefix.size())] = archive->extract(i, kMaxEntryBytes);
    }
    if (bundle.manifest.hasImages == bundle.images.empty())
        throw ShareError(ShareError::Kind::imagePresenceMismatch);
    return bundle;
}

}  // namespace ombrel::sharing
