/*
 * Decides, from plain values and without touching a web view, what becomes of a menu download, a
 * window opened from the menu and a key press; the replaceable full-screen probe is the only state
 * kept here.
 */
#include "Platform/DownloadableWebViewRules.h"

namespace ombrel::DownloadableWebViewRules {

bool isDownloadableURL(const Url& url) {
    const std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https" || scheme == "blob" || scheme == "data";
}

bool isChosenInMenu(const Url& windowURL, const std::optional<HitTarget>& target) {
    if (!target || windowURL.isEmpty()) return false;
    for (const auto* uri : {&target->linkUri, &target->imageUri, &target->mediaUri}) {
        if (!*uri) continue;
        // Parsed before comparing, so both sides have the form Url gives them; text that does not
        // parse is passed over.
        const auto found = Url::parse(**uri);
        if (found && found->absoluteString() == windowURL.absoluteString()) return true;
    }
    return false;
}

std::optional<Url> downloadURL(ContextMenuItem item, const HitTarget& target) {
    std::optional<std::string> text;
    switch (item) {
        case ContextMenuItem::downloadImage: text = target.imageUri; break;
        case ContextMenuItem::downloadLinkedFile: text = target.linkUri; break;
        // The image stands in only when there is no media address at all; one that is present but
        // empty is kept and ends as no download.
        case ContextMenuItem::downloadMedia: text = target.mediaUri ? target.mediaUri : target.imageUri; break;
    }
    if (!text || text->empty()) return std::nullopt;
    auto url = Url::parse(*text);
    if (!url || !isDownloadableURL(*url)) return std::nullopt;
    return url;
}

KeyAction keyAction(bool isEscape, char keyChar, bool commandExactly, bool commandShiftExactly,
                    bool inSimulatedFullscreen) {
    if (isEscape && inSimulatedFullscreen) return KeyAction::exitVideoFullscreen;
    // Ctrl+Shift+Z is redo, while Ctrl+Shift+C matches nothing below and goes to the page.
    if (commandShiftExactly && keyChar == 'z') return KeyAction::redo;
    if (commandExactly) {
        switch (keyChar) {
            case 'a': return KeyAction::selectAll;
            case 'c': return KeyAction::copy;
            case 'v': return KeyAction::paste;
            case 'x': return KeyAction::cut;
            case 'z': return KeyAction::undo;
            default: break;
        }
    }
    return KeyAction::passToPage;
}

std::function<bool()>& isInSimulatedFullscreen() {
    // Answers false until another function is assigned through the returned reference; calling an
    // empty one would throw.
    static std::function<bool()> probe = [] { return false; };
    return probe;
}

}  // namespace ombrel::DownloadableWebViewRules
