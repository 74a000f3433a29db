#pragma once

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Platform/Url.h"
#include "Models/OmbrelDocURL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace ombrel::sharing {

// What the export side of sharing shows of one share: its subject, the way it is shared,
// how far it got, its size and its local documents. Plain values.

/// A copy of the topic or map as it was when sharing was asked for.
using ShareSubject = std::variant<Branch, Map>;

/// A public link from the share service, or a share file (".ombrelshare").
enum class ShareMode { link, file };

struct ShareExportState {
    /// `confirm`: the share holds local pages that only a publication can include; the
    /// user answers the question.
    enum class Kind { idle, working, confirm, success, error };
    Kind kind = Kind::idle;
    /// success: the file written, or the public link.
    std::string location;
    /// error: the text shown to the user; confirm: the question; success: what the
    /// user should know besides (empty when nothing).
    std::string message;
    bool operator==(const ShareExportState&) const = default;
};

/// Estimated bytes of a share with and without hero images.
struct ShareSizeEstimate {
    std::int64_t withImages = 0;
    std::int64_t textOnly = 0;
    bool operator==(const ShareSizeEstimate&) const = default;
};

/// What a share can do with one local document (a page only this computer can open).
struct LocalDocumentState {
    OmbrelDocURL document;
    /// As the map lists it (the share sheet names it so); empty here.
    std::string title;
    /// Its public copy, when it was published before: the share links that.
    std::optional<Url> publicURL;
    /// Without a public copy, whether one can be made now: the document is kept
    /// here whole (`kept`) and a publishing service is set.
    bool publishable = false;
    /// The document is here whole: a summary that was made (not one that failed or
    /// is being made), an agent page with its record.
    bool kept = false;
    bool operator==(const LocalDocumentState&) const = default;
};

/// Defaults key of the share service's API address (no built-in value: without it,
/// sharing by link is unavailable).
inline constexpr const char* kShareServiceAddressKey = "ombrel.sharing.apiBaseURL";
/// Shown in place of the link choice while no share service is set.
inline constexpr const char* kNoShareServiceText =
    "Sharing by link needs a share service: set its address under Settings \u203a Sharing.";

}  // namespace ombrel::sharing
