#pragma once

// Whether a response is shown or becomes a download, and the page that stands in a
// web view while its download runs.

#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <optional>
#include <string>

namespace ombrel::NavigationResponsePolicy {

enum class Reason { shown, remotePDF, cannotShow, attachment };

struct Decision {
    platform::ResponsePolicy policy = platform::ResponsePolicy::allow;
    Reason reason = Reason::shown;
    /// The download page offers to open the file when it is done. Nothing is ever
    /// opened without the user asking.
    bool offerToOpen = false;
    std::string log;
};

/// A "Content-Disposition" value that asks for an attachment (any case).
bool isAttachment(const std::optional<std::string>& contentDisposition);

/// Decides on a response: a remote PDF in the main frame and a type the view cannot
/// show become downloads offered for opening, an attachment a download that leaves
/// the page as it was; everything else is shown.
Decision decide(const platform::NavigationResponse& response);

/// Escapes text for HTML ("&" first, then "<", ">" and the double quote).
std::string escapeHTML(const std::string& text);

/// The images of the download page's three states, as image addresses (the icon
/// theme's, as data addresses). One left empty draws a plain arrow, tick or mark.
struct PlaceholderIcons {
    std::string downloading;
    std::string complete;
    std::string failed;
};

/// The address the download page is shown at: the program's own scheme, so the page
/// that started the download (or opened its window) is of another origin and cannot
/// reach into it.
inline constexpr const char* kDownloadPageAddress = "ombrel-doc://download/";

/// The complete download placeholder page for a file name. Its script offers
/// `updateDownload(state, detail)`; its buttons name their action (`data-action`),
/// which the program's own world posts as a "downloadAction" message when the user
/// presses one (`UserScriptCatalogue`). The page draws its icons as images: it needs
/// no font to have any glyph.
std::string downloadPlaceholderHTML(const std::string& filename, const PlaceholderIcons& icons = {});

}  // namespace ombrel::NavigationResponsePolicy
