#pragma once

#include "Sharing/ShareBundle.h"

#include <string>

namespace ombrel::sharing {

/// Turns the bytes of a share file back into a bundle, refusing anything that is not a
/// bundle of format version 1 whose payload matches its manifest's digest and whose
/// images agree with its manifest. Share files come from anyone: every check runs
/// before the payload is decoded, and the payload's records are decoded strictly.
/// Stateless; any thread.
class ShareBundleReader {
public:
    /// The most bytes a share file may have and the most entries it may hold.
    static constexpr std::size_t kMaxArchiveBytes = 512u * 1024 * 1024;
    static constexpr std::size_t kMaxEntries = 120'000;
    /// What the entries may unpack to: a manifest a few hundred bytes, the payload the
    /// records (a map of a hundred thousand pages is about 70 MB), an image one picture,
    /// all images a small budget. An entry is refused by the size the archive declares
    /// before it is unpacked, and held to it while it is.
    static constexpr std::size_t kMaxManifestBytes = 1u * 1024 * 1024;
    static constexpr std::size_t kMaxPayloadBytes = 384u * 1024 * 1024;
    static constexpr std::size_t kMaxImageBytes = 20u * 1024 * 1024;
    static constexpr std::size_t kMaxImagesBytes = 64u * 1024 * 1024;
    /// A payload past this is read twice: once to check it (its digest, and that every
    /// record decodes, one record held at a time) and once to keep it, so that a share
    /// that is refused never held its records.
    static constexpr std::size_t kCheckedFirstPayloadBytes = 16u * 1024 * 1024;

    struct Limits {
        std::size_t entries = kMaxEntries;
        std::size_t payloadBytes = kMaxPayloadBytes;
        std::size_t imageBytes = kMaxImageBytes;
        std::size_t imagesBytes = kMaxImagesBytes;
    };

    /// Throws `ShareError` (in the order of the checks: notAZip, missingManifest,
    /// invalidFormat, unsupportedVersion, missingPayload, payloadHashMismatch, then
    /// imagePresenceMismatch), `RecordCodingError` for a payload whose records do not
    /// decode, or `platform::ZipError` for a damaged entry; `tooLarge` past the caps.
    /// Pages that are not web pages are left out and counted (`skippedPages`); names,
    /// texts and addresses take the program's bounds.
    static ShareBundle read(std::string bytes);
    static ShareBundle read(std::string bytes, const Limits& limits);
};

}  // namespace ombrel::sharing
