#pragma once

#include "Sharing/ShareBundle.h"

#include <string>

namespace ombrel::sharing {

/// Turns a bundle into the bytes of its ZIP archive: "manifest.json", "payload.json"
/// (both deflated) and, when the manifest says it has images, one "images/<name>" entry
/// per image, stored as it is. Stateless; any thread.
class ShareBundleWriter {
public:
    /// Throws `ShareError(noPayload)`, `ShareError(encodingFailed)` or `platform::ZipError`.
    /// The topic payload is written when both are set; the manifest's digest is
    /// written as it stands (the share encoding gives the bytes it was taken from).
    static std::string write(const ShareBundle& bundle);
};

}  // namespace ombrel::sharing
