#pragma once

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Platform/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::sharing {

/// A share could not be built, written or read. The kinds name the step that failed;
/// the text is what the user is shown.
class ShareError : public std::runtime_error {
public:
    enum class Kind {
        /// The bundle carries neither a topic nor a map.
        noPayload,
        /// A record could not be written (a number that is not finite).
        encodingFailed,
        /// The bytes are not a ZIP archive.
        notAZip,
        missingManifest,
        /// The manifest is not a manifest, or its format tag is not "ombrelshare".
        invalidFormat,
        /// The manifest's format version is not 1 (`version()` holds it).
        unsupportedVersion,
        missingPayload,
        /// The payload's digest differs from the manifest's.
        payloadHashMismatch,
        /// The manifest's image flag disagrees with the archive's image entries.
        imagePresenceMismatch,
        /// The topic to share is not in the map any more.
        branchNotInGraph,
        /// An import found no payload of the kind it was asked for.
        wrongKind,
        /// The map a topic was to go into is not among the maps any more.
        currentMapMissing,
        /// The new map of an import could not be stored.
        mapNotStored,
        /// The share's records could not be read.
        unreadableRecords,
        /// The archive holds more entries, or unpacks to more bytes, than a share may.
        tooLarge,
    };

    explicit ShareError(Kind kind, std::int64_t version = 0);

    Kind kind() const { return kind_; }
    std::int64_t version() const { return version_; }
    bool operator==(const ShareError& other) const { return kind_ == other.kind_ && version_ == other.version_; }

private:
    Kind kind_;
    std::int64_t version_;
};

/// Which payload a bundle carries.
enum class ShareKind { topic, map };
std::string_view toString(ShareKind kind);
/// "topic" or "map", exactly; anything else gives none.
std::optional<ShareKind> shareKindFrom(std::string_view text);

/// The description of a bundle, stored as "manifest.json". Every key is required when
/// read; a date must be whole-second UTC text ("2025-01-02T03:04:05Z").
struct ShareManifest {
    struct Creator {
        std::string app = "Ombrel";
        std::string appVersion;
        bool operator==(const Creator&) const = default;
    };

    static constexpr const char* kFormat = "ombrelshare";
    static constexpr std::int64_t kFormatVersion = 1;

    std::string format = kFormat;
    std::int64_t formatVersion = kFormatVersion;
    ShareKind kind = ShareKind::topic;
    Date createdAt;
    Creator creator;
    bool hasImages = false;
    /// SHA-256 of "payload.json" as 64 lower-case hexadecimal digits.
    std::string payloadSha256;

    bool operator==(const ShareManifest&) const = default;

    nlohmann::json toJson() const;
    /// Throws `ShareError(invalidFormat)` on a missing key, a null, a wrong type, an
    /// unknown kind or a malformed date.
    static ShareManifest fromJson(const nlohmann::json& json);
};

/// One topic with everything in it: the topic (its own form nests its subtopics and
/// site nodes, each with its pages) and the same records as flat lists.
struct TopicPayload {
    Branch branch;
    std::vector<Subtopic> subtopics;
    std::vector<SiteNode> siteNodes;
    std::vector<Page> pages;

    bool operator==(const TopicPayload&) const = default;

    nlohmann::json toJson() const;
    /// The share encoding of `toJson()`, written straight from the records. Throws
    /// `ShareError(encodingFailed)`.
    std::string shareText() const;
    /// Throws `RecordCodingError` (or `ShareError(invalidFormat)` for a payload that is
    /// not an object).
    static TopicPayload fromJson(const nlohmann::json& json);
    /// Names the payload's parts, as a record names its fields.
    template <typename Writer>
    void visitFields(Writer& writer) const;
};

/// One whole map: the map (without its website data store) and its topics, with the
/// records of all topics as flat lists, topic by topic.
struct MapPayload {
    Map map;
    std::vector<Branch> branches;
    std::vector<Subtopic> subtopics;
    std::vector<SiteNode> siteNodes;
    std::vector<Page> pages;

    bool operator==(const MapPayload&) const = default;

    nlohmann::json toJson() const;
    /// The share encoding of `toJson()`, written straight from the records. Throws
    /// `ShareError(encodingFailed)`.
    std::string shareText() const;
    static MapPayload fromJson(const nlohmann::json& json);
    /// Names the payload's parts, as a record names its fields.
    template <typename Writer>
    void visitFields(Writer& writer) const;
};

/// A topic or a map in the one exchange format of sharing. On disk it is a ZIP archive
/// (`ShareBundleWriter`, `ShareBundleReader`): "manifest.json", "payload.json" and,
/// for each image, "images/<name>". Exactly one payload is set, the one the manifest's
/// kind names; the manifest's image flag is true exactly when `images` is not empty.
struct ShareBundle {
    ShareManifest manifest;
    std::optional<TopicPayload> topicPayload;
    std::optional<MapPayload> mapPayload;
    /// Image file name to the image's bytes.
    std::map<std::string, std::string> images;
    /// Set when built: the payload's share encoding, whose digest the manifest holds;
    /// the writer writes it as it is rather than encoding the payload again (while the
    /// digest still matches it).
    std::string payloadText;
    /// Set when read: the pages an import adds (listed in a site node and in the page
    /// list, each once), and the pages left out because they are not web pages (an
    /// address other than http or https never comes into the map from a share).
    std::size_t importablePages = 0;
    std::size_t skippedPages = 0;

    /// Two copies of the same bundle have the same identity: the payload's digest.
    const std::string& id() const { return manifest.payloadSha256; }

    bool operator==(const ShareBundle&) const = default;
};

/// The share encoding of a JSON document: compact UTF-8, keys sorted at every depth,
/// the same bytes for the same document on every call. Throws
/// `ShareError(encodingFailed)` on a number that is not finite.
std::string shareEncode(const nlohmann::json& json);

/// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string payloadDigest(std::string_view bytes);

}  // namespace ombrel::sharing
