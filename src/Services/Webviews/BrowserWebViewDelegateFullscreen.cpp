/*
 * Stretches a page's video player over the viewport and the window, and takes it back. A
 * "prepareAndEnter" action raises isVideoFullscreen, remembers the view weakly, tells the window
 * and runs the expand script in the page; an "exit" action or the exit notification leads to
 * handleFullscreenExit, which undoes this. The two scripts share state on the page's window
 * object: the first saves inline styles in __ombrelSavedStyles before changing them, the second
 * writes them back.
 */
#include "Services/Webviews/BrowserWebViewDelegate.h"

#include "Platform/NotificationCenter.h"
#include "Platform/DownloadableWebViewRules.h"
#include "Services/Webviews/PageScriptRelay.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

namespace {

/// Shows only the requesting video's player, stretched over the whole viewport, and
/// tells the page its element is the fullscreen element.
constexpr const char* kExpandPlayerScript = R"JS((function() {
  window.__ombrelVideoFullscreen = true;
  window.__ombrelSavedStyles = [];
  function debug(message) {
    try { window.webkit.messageHandlers.appFullscreen.postMessage({action: 'debug', message: message}); } catch (e) {}
  }
  var requesting = window.__ombrelRequestingElement, video = null;
  if (requesting) video = requesting.tagName === 'VIDEO' ? requesting : requesting.querySelector('video');
  if (!video) video = document.querySelector('video');
  if (!video) { console.log('[Ombrel] No video found'); debug('No video element found'); return; }
  var container = null;
  for (var el = video.parentElement; el && el !== document.body; el = el.parentElement) {
    if (el.children.length > 1) { container = el; break; }
  }
  if (!container) container = video.parentElement || video;
  var description = '<' + container.tagName + '> id=' + container.id + ' class=' +
    String(container.getAttribute('class') || '').slice(0, 80) + ' children=' + container.children.length;
  console.log('[Ombrel] Player container: ' + description);
  debug('Player container: ' + description);
  if (typeof window.__ombrelSetFullscreenElement === 'function') window.__ombrelSetFullscreenElement(requesting || video);
  var top = container;
  while (top.parentElement && top.parentElement !== document.body) top = top.parentElement;
  Array.prototype.forEach.call(document.body.children, function(child) {
    window.__ombrelSavedStyles.push({element: child, cssText: child.style.cssText});
    if (child !== top) child.style.setProperty('display', 'none', 'important');
  });
  window.__ombrelSavedStyles.push({element: container, cssText: container.style.cssText});
  [['position', 'fixed'], ['top', '0'], ['left', '0'], ['width', '100vw'], ['height', '100vh'],
   ['z-index', '2147483647'], ['margin', '0'], ['padding', '0'], ['max-width', 'none'], ['max-height', 'none']]
    .forEach(function(p) { container.style.setProperty(p[0], p[1], 'important'); });
  for (var a = container.parentElement; a && a !== document.body; a = a.parentElement) {
    window.__ombrelSavedStyles.push({element: a, cssText: a.style.cssText});
    a.style.setProperty('overflow', 'visible', 'important');
    a.style.setProperty('clip-path', 'none', 'important');
    a.style.setProperty('contain', 'none', 'important');
  }
  window.__ombrelSavedStyles.push({element: document.body, cssText: document.body.style.cssText});
  [['background', 'black'], ['overflow', 'hidden'], ['margin', '0'], ['padding', '0']]
    .forEach(function(p) { document.body.style.setProperty(p[0], p[1], 'important'); });
  debug('Player expanded, saved ' + window.__ombrelSavedStyles.length + ' styles');
})();)JS";

// Walks the saved list backwards, so an element saved twice, as the player's top-level ancestor
// is, ends with its earliest saved text. Dropping the list afterwards makes a second run leave the
// styles alone.
constexpr const char* kRestorePlayerScript = R"JS((function() {
  window.__ombrelVideoFullscreen = false;
  if (typeof window.__ombrelSetFullscreenElement === 'function') window.__ombrelSetFullscreenElement(null);
  var saved = window.__ombrelSavedStyles;
  if (saved) {
    for (var i = saved.length - 1; i >= 0; i--) saved[i].element.style.cssText = saved[i].cssText || '';
    window.__ombrelSavedStyles = null;
    console.log('[Ombrel] Restored all saved styles');
  }
})();)JS";

}  // namespace

// Knows two action names; another one, such as the "debug" the expand script posts, changes
// nothing here.
void BrowserWebViewDelegate::handleFullscreenAction(const std::string& action, platform::WebView& view) {
    // A page can post here too: only the action's name is read.
    if (action == "exit") {
        handleFullscreenExit();
        return;
    }
    if (action != "prepareAndEnter") return;
    // Raised before the other steps because handleFullscreenExit returns at once while it is down.
    isVideoFullscreen.set(true);
    // Held weakly so that fullscreen does not keep a closed view alive.
    elevatedWebView_ = view.weak_from_this();
    platform::NotificationCenter::defaultCenter().post("videoFullscreenEnter");
    // A second "prepareAndEnter" with no exit between them keeps the observer of the first, so one
    // exit notification is not handled twice.
    if (!exitObserver_) {
        exitObserver_ = std::make_unique<platform::ObserverToken>(platform::NotificationCenter::defaultCenter().addObserver(
            DownloadableWebViewRules::kExitVideoFullscreenNotification, [this](const auto&) { handleFullscreenExit(); }));
    }
    // Optional: without this hook the player still fills the viewport, but the window keeps its
    // size.
    if (env_.setWindowFullscreen) env_.setWindowFullscreen(true);
    // It runs in the page's world (it calls the interceptor's functions there), so it
    // posts through the relay.
    static const std::string expand = PageScriptRelay::relayed(kExpandPlayerScript);
    view.evaluateJavaScript(expand);
}

// Can be reached from the page and from the notification for the same exit. The first call lowers
// the flag, so a later one returns before it touches the page or the window again.
void BrowserWebViewDelegate::handleFullscreenExit() {
    if (!isVideoFullscreen.get()) return;
    isVideoFullscreen.set(false);
    exitObserver_.reset();
    // The view that was expanded is restored even if another is active by now. If it is gone, the
    // active view gets the script, which with no saved styles just resets the page's flag and
    // fullscreen element.
    auto target = elevatedWebView_.lock();
    if (!target) target = registry().getActiveWebView();
    if (target) target->evaluateJavaScript(kRestorePlayerScript);
    if (env_.setWindowFullscreen) env_.setWindowFullscreen(false);
    platform::NotificationCenter::defaultCenter().post("videoFullscreenExit");
    elevatedWebView_.reset();
}

}  // namespace ombrel
