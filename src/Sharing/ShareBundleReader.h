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
    /// The most bytes a share file may have, the most all its entries together may
    /// unpack to, and the most entries it may hold (a small archive must not unpack to
    /// gigabytes). Entries are unpacked one after another within what is left.
    static constexpr std::size_t kMaxArchiveBytes = 512u * 1024 * 1024;
    static constexpr std::size_t kMaxUnpackedBytes = 384u * 1024 * 1024;
    static constexpr std::size_t kMaxEntries = 120'000;

    /// Throws `ShareError` (in the order of the checks: notAZip, missingManifest,
    /// invalidFormat, unsupportedVersion, missingPayload, payloadHashMismatch, then
    /// imagePresenceMismatch), `RecordCodingError` for a payload whose records do not
    /// decode, or `platform::ZipError` for a damaged entry; `tooLarge` past the caps.
    /// Pages that are not web pages are left out and counted (`skippedPages`).
    struct Limits {
        std::size_t unpackedBytes = kMaxUnpackedBytes;
        std::size_t entries = kMaxEntries;
    };
    static ShareBundle read(std::string bytes);
    static ShareBundle read(std::string bytes, const Limits& limits);
};

}  // namespace ombrel::sharing
