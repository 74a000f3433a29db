#include "Sharing/ShareBundleWriter.h"

#include "Platform/ZipArchive.h"

#include <nlohmann/json.hpp>

namespace ombrel::sharing {

std::string ShareBundleWriter::write(const ShareBundle& bundle) {
    std::string manifest = shareEncode(bundle.manifest.toJson());
    std::string payload;
    // The text the builder encoded, unless the payload was changed since (the manifest
    // then names other bytes).
    if (!bundle.payloadText.empty() && (bundle.topicPayload || bundle.mapPayload) &&
        payloadDigest(bundle.payloadText) == bundle.manifest.payloadSha256)
        payload = bundle.payloadText;
    else if (bundle.topicPayload)
        payload = bundle.topicPayload->shareText();
    else if (bundle.mapPayload)
        payload = bundle.mapPayload->shareText();
    else
        throw ShareError(ShareError::Kind::noPayload);
    std::vector<platform::ZipArchive::Entry> entries;
    entries.push_back({"manifest.json", std::move(manifest)});
    entries.push_back({"payload.json", std::move(payload)});
    if (bundle.manifest.hasImages)
        // Pictures are compressed already: stored as they are, not deflated again.
        for (const auto& [name, data] : bundle.images) entries.push_back({"images/" + name, data, false});
    return platform::ZipArchive::write(entries);
}

}  // namespace ombrel::sharing
