/*
 * Sorts a web view's response into shown or downloaded, and builds the page that reports on a
 * running download. The decision reads only the response it is given and returns the policy, the
 * reason and a log line; a plainly shown response gets no log line. The page builder works on its
 * own: it filters the icons, escapes the file name and joins both into one HTML text whose script
 * changes the page as states arrive. No state is kept between calls, so neither half depends on
 * the other having run.
 */
#include "Services/Webviews/NavigationResponsePolicy.h"

#include <algorithm>
#include <cctype>

namespace ombrel::NavigationResponsePolicy {

namespace {

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first: with a text shorter than the suffix the unsigned subtraction
    // would wrap and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isAttachment(const std::optional<std::string>& contentDisposition) {
    if (!contentDisposition) return false;
    std::string value = lower(*contentDisposition);
    const auto first = value.find_first_not_of(" \t");
    // Matches a prefix after leading blanks, so parameters may follow: " Attachment;
    // filename=a.zip" gives first = 1 and true, "inline" gives false. A blank value has no first
    // character and is no attachment.
    return first != std::string::npos && value.compare(first, 10, "attachment") == 0;
}

Decision decide(const platform::NavigationResponse& response) {
    const std::string mime = response.mimeType.empty() ? "unknown" : response.mimeType;
    const std::string urlText = response.url.isEmpty() ? "unknown" : response.url.absoluteString();
    const bool isFile = !response.url.isEmpty() && response.url.isFileUrl();
    // Either sign is enough: "/A.PDF" counts under any MIME type, while "/a.pdf?x=1" fails the
    // suffix test and needs application/pdf. File URLs are excluded, so a local PDF falls through
    // to the rules below.
    const bool remotePDF = (response.mimeType == "application/pdf" || endsWith(lower(urlText), ".pdf")) && !isFile;
    // The header counts only on HTTP responses.
    const bool attachment = response.isHttp && isAttachment(response.contentDisposition);

    Decision d;
    // Tested before the attachment rule, so a main-frame PDF sent as an attachment is still
    // offered for opening. In a subframe a PDF is judged like any other type.
    if (remotePDF && response.isMainFrame) {
        d.policy = platform::ResponsePolicy::download;
        d.reason = Reason::remotePDF;
        d.offerToOpen = true;
        d.log = "📥 Remote PDF detected (main frame), downloading: " + urlText + " (MIME: " + mime + ")";
    } else if (!attachment && response.canShowMimeType) {
        d.policy = platform::ResponsePolicy::allow;
        d.reason = Reason::shown;
    } else if (!attachment) {
        d.policy = platform::ResponsePolicy::download;
        d.reason = Reason::cannotShow;
        d.offerToOpen = true;
        d.log = "📥 Content type cannot be displayed (MIME: " + mime + "), downloading: " + urlText;
    } else {
        d.policy = platform::ResponsePolicy::download;
        d.reason = Reason::attachment;
        d.offerToOpen = false;
        d.log = "📥 Attachment download (page stays): " + urlText;
    }
    return d;
}

std::string escapeHTML(const std::string& text) {
    std::string out;
    // A single pass over the input, so the ampersands it writes are never escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c". Single quotes pass unchanged, so the result suits element text and
    // double-quoted attributes only.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

/// Drawn in the page itself when the theme gives no image: lines, no glyphs.
std::string drawnIcon(const char* path) {
    // Single quotes throughout, because the address is placed inside double quotes in both the
    // markup and the script. "%23" stands for "#", which would otherwise start a fragment and cut
    // the image short.
    return std::string("data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
                       "<path d='") +
           path + "' fill='none' stroke='%23000' stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round'/></svg>";
}

/// An image address as it may stand in the page: only a data address of the safe
/// characters is kept; anything else draws the page's own icon.
std::string iconSource(const std::string& given, const char* drawnPath) {
    // An empty address fails the prefix test and so gets the drawn icon.
    const bool safe = given.starts_with("data:image/") && given.size() <= 256 * 1024 &&
                      std::all_of(given.begin(), given.end(), [](unsigned char c) {
                          // Quotes, angle brackets, backslashes and spaces are missing on purpose:
                          // any of them could end the attribute or script string the address is
                          // pasted into. "%" is missing too, so base64 images pass and
                          // percent-encoded ones are replaced.
                          return std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == ':' || c == ';' ||
                                 c == ',' || c == '-' || c == '.';
                      });
    return safe ? given : drawnIcon(drawnPath);
}

}  // namespace

std::string downloadPlaceholderHTML(const std::string& filename, const PlaceholderIcons& icons) {
    const std::string downloading = iconSource(icons.downloading, "M8 2v9M4 7l4 4 4-4M3 14h10");
    const std::string complete = iconSource(icons.complete, "M3 8.5l3 3 7-7");
    const std::string failed = iconSource(icons.failed, "M8 3v6M8 12.5v.5");
    // The icons go in unescaped and rely on iconSource; the file name appears only as element
    // text. The script takes progress as a fraction, so 0.42 shows 42%, and writes details through
    // textContent, so they are not parsed as markup. The body's class drives the styles: the
    // buttons appear only once it is "complete".
    return R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Downloading</title>
<style>
body { margin: 0; background: #1c1c1e; color: #fff; font-family: system-ui, -apple-system, sans-serif;
       display: flex; align-items: center; justify-content: center; min-height: 100vh; }
.container { text-align: center; max-width: 400px; padding: 20px; }
.icon { width: 64px; height: 64px; filter: invert(1); }
body.downloading .icon { animation: pulse 2s ease-in-out infinite; }
@keyframes pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.5; } }
.filename { font-size: 18px; font-weight: 600; word-break: break-all; margin: 12px 0 6px; }
.status { font-size: 13px; color: #999; }
.progress { height: 4px; background: #333; border-radius: 2px; margin: 16px 0; overflow: hidden; }
.progress-bar { height: 100%; width: 0; background: #0a84ff; transition: width 0.2s; }
.buttons { display: none; gap: 8px; justify-content: center; margin-top: 16px; }
body.complete .buttons { display: flex; }
body.complete .progress, body.failed .progress { display: none; }
button { background: #3a3a3c; color: #fff; border: 0; border-radius: 6px; padding: 8px 14px; font-size: 13px; cursor: pointer; }
button.primary { background: #0a84ff; }
</style></head>
<body class="downloading"><div class="container">
<img id="icon" class="icon" alt="" src=")HTML" +
           downloading + R"HTML(">
<div id="filename" class="filename">)HTML" +
           escapeHTML(filename) + R"HTML(</div>
<div id="status" class="status">Starting download…</div>
<div class="progress"><div id="progress" class="progress-bar"></div></div>
<div class="buttons">
<button class="primary" data-action="openFile">Open</button>
<button data-action="revealFile">Show in Folder</button>
<button data-action="openFolder">Open Downloads</button>
</div></div>
<script>
var __ombrelDownloadIcons = {complete: ")HTML" +
           complete + R"HTML(", failed: ")HTML" + failed + R"HTML("};
function updateDownload(state, detail) {
  var status = document.getElementById('status');
  if (state === 'progress') {
    document.getElementById('progress').style.width = Math.round(detail * 100) + '%';
    status.textContent = 'Downloading… ' + Math.round(detail * 100) + '%';
  } else if (state === 'complete') {
    document.body.className = 'complete';
    document.getElementById('icon').src = __ombrelDownloadIcons.complete;
    status.textContent = 'Saved to ' + detail;
  } else if (state === 'failed') {
    document.body.className = 'failed';
    document.getElementById('icon').src = __ombrelDownloadIcons.failed;
    status.textContent = 'Download failed: ' + detail;
  }
}
</script></body></html>)HTML";
}

}  // namespace ombrel::NavigationResponsePolicy
