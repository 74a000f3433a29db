#include "Services/Webviews/UserScriptCatalogue.h"

#include "Services/AudioPlaybackService.h"
#include "Services/GeolocationBridge.h"
#include "Services/WebNotificationMessage.h"

#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Services/AutofillPageScripts.h"
#include "Services/Webviews/DocumentToolbarActions.h"
#include "Services/Webviews/FacebookTrackingBlocker.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/PageScriptRelay.h"

namespace ombrel::UserScriptCatalogue {

using platform::UserScript;
using Time = platform::UserScript::InjectionTime;

namespace {

const char* const kCookieEngine =
#include "data/scripts/CookieConsentEngine.js.inc"
    ;

const char* const kOverlayHider =
#include "data/scripts/CookieOverlayHider.js.inc"
    ;

UserScript script(std::string source, Time time, bool mainFrameOnly, std::optional<std::string> world = std::nullopt) {
    UserScript s;
    s.worldName = std::move(world);
    s.source = std::move(source);
    s.injectionTime = time;
    s.forMainFrameOnly = mainFrameOnly;
    return s;
}

}  // namespace

const char* const kCookieStatusScript = R"JS((function() {
  var disabled = false, handled = false;
  try { disabled = window.localStorage.getItem('__ombrel_cookie_rejection_disabled') === 'true'; } catch (e) {}
  try {
    var c = document.cookie || '';
    handled = c.indexOf('OptanonAlertBoxClosed') >= 0 || c.indexOf('CookieConsent=') >= 0 ||
              window.localStorage.getItem('didomi_token') !== null ||
              window.localStorage.getItem('__ombrel_cookies_handled') === 'true';
  } catch (e) {}
  return {disabled: disabled, handled: handled};
})())JS";

const char* const kFullscreenInterceptorScript = R"JS((function() {
  if (window.__ombrelFullscreenHandler) return;
  window.__ombrelFullscreenHandler = true;
  window.__ombrelFullscreenElement = null;
  window.__ombrelVideoFullscreen = false;
  function post(message) {
    try { window.webkit.messageHandlers.appFullscreen.postMessage(message); } catch (e) { console.log('[Ombrel] Error:', e); }
  }
  window.__ombrelSetFullscreenElement = function(element) {
    window.__ombrelFullscreenElement = element || null;
    window.__ombrelVideoFullscreen = !!element;
    console.log('[Ombrel] Fullscreen element set to:', element ? element.tagName : 'null');
    document.dispatchEvent(new Event('fullscreenchange', {bubbles: true}));
    document.dispatchEvent(new Event('webkitfullscreenchange', {bubbles: true}));
    if (element) element.dispatchEvent(new Event('fullscreenchange', {bubbles: true}));
  };
  ['fullscreenElement', 'webkitFullscreenElement', 'mozFullScreenElement', 'msFullscreenElement'].forEach(function(name) {
    try { Object.defineProperty(document, name, {configurable: true, get: function() { return window.__ombrelFullscreenElement; }}); } catch (e) {}
  });
  var request = function() {
    console.log('[Ombrel] requestFullscreen intercepted on:', this.tagName);
    if (window.__ombrelVideoFullscreen) { console.log('[Ombrel] Already in video fullscreen, ignoring'); return Promise.resolve(); }
    window.__ombrelRequestingElement = this;
    post({action: 'prepareAndEnter', tagName: this.tagName});
    return Promise.resolve();
  };
  Element.prototype.requestFullscreen = request;
  if (Element.prototype.webkitRequestFullscreen) Element.prototype.webkitRequestFullscreen = request;
  if (Element.prototype.webkitRequestFullScreen) Element.prototype.webkitRequestFullScreen = request;
  var videoEnter = function() {
    console.log('[Ombrel] webkitEnterFullscreen intercepted');
    if (window.__ombrelVideoFullscreen) return;
    window.__ombrelRequestingElement = this;
    post({action: 'prepareAndEnter', tagName: 'VIDEO'});
  };
  var video = window.HTMLVideoElement && HTMLVideoElement.prototype;
  if (video) {
    if (video.webkitEnterFullscreen) video.webkitEnterFullscreen = videoEnter;
    if (video.webkitEnterFullScreen) video.webkitEnterFullScreen = videoEnter;
    if (video.webkitSetPresentationMode) {
      var setMode = video.webkitSetPresentationMode;
      video.webkitSetPresentationMode = function(mode) {
        if (mode === 'fullscreen') return videoEnter.call(this);
        return setMode.call(this, mode);
      };
    }
    try { Object.defineProperty(video, 'webkitSupportsFullscreen', {configurable: true, get: function() { return true; }}); } catch (e) {}
    try {
      Object.defineProperty(video, 'webkitDisplayingFullscreen', {configurable: true, get: function() {
        return window.__ombrelVideoFullscreen === true && window.__ombrelFullscreenElement === this;
      }});
    } catch (e) {}
  }
  var exit = function() {
    console.log('[Ombrel] exitFullscreen intercepted');
    if (window.__ombrelVideoFullscreen) post({action: 'exit'});
    return Promise.resolve();
  };
  document.exitFullscreen = exit;
  if (document.webkitExitFullscreen) document.webkitExitFullscreen = exit;
  if (document.webkitCancelFullScreen) document.webkitCancelFullScreen = exit;
  ['fullscreenEnabled', 'webkitFullscreenEnabled'].forEach(function(name) {
    try { Object.defineProperty(document, name, {configurable: true, get: function() { return true; }}); } catch (e) {}
  });
  document.addEventListener('keydown', function(event) {
    if (event.key === 'Escape' && window.__ombrelVideoFullscreen) {
      event.preventDefault();
      event.stopPropagation();
      post({action: 'exit'});
    }
  }, true);
  console.log('[Ombrel] Fullscreen interceptor installed');
})();)JS";

const char* const kClickTrackerScript = R"JS((function() {
  var onPress = function(event) {
    if (!event.isTrusted) return;
    document.removeEventListener('mousedown', onPress, true);
    try { window.webkit.messageHandlers.userClicked.postMessage(null); } catch (e) {}
  };
  document.addEventListener('mousedown', onPress, true);
})();)JS";

// A link the user clicks inside a frame, told from a world of our own before the engine
// asks about the navigation it starts: the engine does not say which frame a navigation
// is for, and a frame's link that loads in the frame goes its own way. Links that open
// elsewhere (another target, a download) are not the frame's.
const char* const kFrameLinkClickScript = R"JS((function() {
  if (window.__ombrelFrameLinkClicks || window === window.top) return;
  window.__ombrelFrameLinkClicks = true;
  document.addEventListener('click', function(event) {
    if (!event.isTrusted || event.button !== 0) return;
    if (event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href], area[href]') : null;
    if (!link || link.hasAttribute('download')) return;
    var base = document.querySelector('base[target]');
    var target = String(link.getAttribute('target') || (base ? base.getAttribute('target') : '') || '').toLowerCase();
    if (target && target !== '_self') return;
    try { window.webkit.messageHandlers.frameLinkClicked.postMessage(String(link.href)); } catch (e) {}
  }, true);
})();)JS";

// The download page's buttons, from a world of our own: only a press of the user's
// (a trusted event: a script's click() is not one) posts their action, one a second
// at most, and only on the download page the program shows.
const char* const kDownloadPageButtonsScript = R"JS((function() {
  if (String(location.href).indexOf('ombrel-doc://download/') !== 0) return;
  var last = 0;
  document.addEventListener('click', function(event) {
    if (!event.isTrusted) return;
    var target = event.target;
    var button = target && target.closest ? target.closest('button[data-action]') : null;
    if (!button) return;
    var now = Date.now();
    if (now - last < 1000) return;
    last = now;
    try {
      window.webkit.messageHandlers.downloadAction.postMessage(
          {action: String(button.getAttribute('data-action')), page: String(location.href)});
    } catch (e) {}
  }, true);
})();)JS";

const char* const kWebAuthnHealthScript = R"JS((function() {
  if (!navigator.credentials || !window.PublicKeyCredential) return;
  if (window.__ombrelWebAuthnHealth) return;
  window.__ombrelWebAuthnHealth = true;
  ['get', 'create'].forEach(function(name) {
    var original = navigator.credentials[name];
    if (typeof original !== 'function') return;
    var bound = original.bind(navigator.credentials);
    navigator.credentials[name] = function(options) {
      if (!options || !options.publicKey) return bound.apply(null, arguments);
      var started = performance.now();
      return bound.apply(null, arguments).catch(function(error) {
        var elapsed = performance.now() - started;
        if (error && error.name === 'NotAllowedError' && elapsed < 500) {
          try { window.webkit.messageHandlers.webauthnHealth.postMessage({elapsedMs: elapsed}); } catch (e) {}
        }
        throw error;
      });
    };
  });
})();)JS";

const char* const kMiddleClickScript = R"JS((function() {
  if (window.__ombrelMiddleClickHandler) return;
  window.__ombrelMiddleClickHandler = true;
  document.addEventListener('auxclick', function(event) {
    if (event.button !== 1 || !event.isTrusted) return;
    var link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    event.preventDefault();
    event.stopPropagation();
    try { window.webkit.messageHandlers.middleClick.postMessage(link.href); } catch (e) {}
  }, true);
})();)JS";

// A data link longer than the engine loads itself (its addresses stop at 64 MB) is
// made a blob here, in the page's own process, and downloaded as one by the engine; the
// data address is read as RFC 2397 has it (a media type with parameters, ";base64",
// percent-escapes). Shorter ones, and blobs, the engine downloads by itself.
const char* const kLargeDataLinkScript = R"JS((function() {
  if (window.__ombrelLargeDataLinks) return;
  window.__ombrelLargeDataLinks = true;
  var LONGEST_LOADED = 32 * 1024 * 1024;
  function percentDecoded(text) {
    var out = new Uint8Array(text.length), n = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c === 37 && i + 2 < text.length) {
        var h = parseInt(text.substr(i + 1, 2), 16);
        if (!isNaN(h)) { out[n++] = h; i += 2; continue; }
      }
      out[n++] = c & 255;
    }
    return out.subarray(0, n);
  }
  function latin1(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 32768) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 32768)));
    return parts.join('');
  }
  function blobOf(href) {
    var comma = href.indexOf(',');
    if (comma < 0) return null;
    var params = href.slice(5, comma).split(';'), type = params.shift().trim().toLowerCase() || 'text/plain';
    var base64 = false, kept = [];
    params.forEach(function(p) { p = p.trim(); if (p.toLowerCase() === 'base64') base64 = true; else if (p) kept.push(p); });
    var body = href.slice(comma + 1), bytes;
    if (base64) {
      var text;
      try { text = atob(body.indexOf('%') >= 0 ? latin1(percentDecoded(body)) : body); }
      catch (e) { return null; }
      bytes = new Uint8Array(text.length);
      for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    } else {
      bytes = percentDecoded(body);
    }
    return new Blob([bytes], {type: type + (kept.length ? ';' + kept.join(';') : '')});
  }
  document.addEventListener('click', function(event) {
    var link = event.target && event.target.closest ? event.target.closest('a[download]') : null;
    if (!link) return;
    var href = link.getAttribute('href') || '';
    if (href.length <= LONGEST_LOADED || href.slice(0, 5).toLowerCase() !== 'data:') return;
    var blob = blobOf(href);
    if (!blob) return;
    event.preventDefault();
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = link.getAttribute('download') || '';
    a.click();
    setTimeout(function() { URL.revokeObjectURL(a.href); }, 60000);
  }, true);
})();)JS";

const char* const kConsoleForwarderScript = R"JS((function() {
  if (window.__ombrelConsoleForwarder) return;
  window.__ombrelConsoleForwarder = true;
  var frame = window === window.top ? 'main' : 'iframe';
  ['log', 'info', 'warn', 'error', 'debug'].forEach(function(level) {
    var original = console[level];
    console[level] = function() {
      try {
        var text = Array.prototype.map.call(arguments, function(a) {
          try { return typeof a === 'string' ? a : JSON.stringify(a); } catch (e) { return String(a); }
        }).join(' ');
        window.webkit.messageHandlers.jsConsole.postMessage({level: level, msg: text.slice(0, 2000), url: location.href, frame: frame});
      } catch (e) {}
      return original.apply(console, arguments);
    };
  });
})();)JS";

Settings Settings::current() {
    auto& settings = SettingsManager::shared();
    Settings s;
    s.autoCookieRejection = settings.autoCookieRejection.get();
    s.advancedCookieRejection = settings.advancedCookieRejection.get();
    s.removeBanners = settings.removeBanners.get();
    s.forwardConsole = platform::DefaultsStore::standard().boolValue(kConsoleForwardingKey);
    return s;
}

std::string cookieEngineSource(bool advanced) {
    std::string source = kCookieEngine;
    const std::string marker = "'use strict';";
    const std::string replacement =
        marker + "\n        var __ombrel_advanced_cookie = " + (advanced ? "true" : "false") + ";";
    for (std::size_t at = source.find(marker); at != std::string::npos;
         at = source.find(marker, at + replacement.size()))
        source.replace(at, marker.size(), replacement);
    return source;
}

const std::string& overlayHiderSource() {
    static const std::string source = kOverlayHider;
    return source;
}

std::vector<UserScript> scripts(const Settings& settings) {
    std::vector<UserScript> out;
    // Scripts that only read and change the document run in a world of our own, out of
    // the page's reach; those that stand in for the page's own functions (fullscreen,
    // credentials, object addresses, the consent platforms' interfaces) must run in its.
    const auto ours = std::optional<std::string>(PageScriptMessageRouter::kIsolatedWorld);
    // The relay first, in every frame: the scripts of the page's world post through it.
    out.push_back(script(PageScriptRelay::relayScript(), Time::documentStart, false, ours));
    out.push_back(script(kFullscreenInterceptorScript, Time::documentStart, true));
    // Clicks are reported from a world of our own: a page cannot post those messages.
    out.push_back(script(kClickTrackerScript, Time::documentStart, true, ours));
    if (settings.autoCookieRejection) {
        out.push_back(script(overlayHiderSource(), Time::documentStart, true, ours));
        out.push_back(script(cookieEngineSource(settings.advancedCookieRejection), Time::documentEnd, false));
    } else {
        out.push_back(script(kCookieDisabledStub, Time::documentStart, true));
        out.push_back(script(kCookieDisabledStub, Time::documentEnd, false));
    }
    out.push_back(script(settings.removeBanners ? BannerRemovalService::injectionScript()
                                                : std::string(BannerRemovalService::kDisabledStub),
                         Time::documentStart, false, ours));
    out.push_back(script(kWebAuthnHealthScript, Time::documentStart, true));
    out.push_back(script(kMiddleClickScript, Time::documentEnd, true, ours));
    out.push_back(script(kDownloadPageButtonsScript, Time::documentEnd, true, ours));
    out.push_back(script(kLargeDataLinkScript, Time::documentEnd, false, ours));
    // Autofill: the fill listener in every frame, the engine and the payment scan in the
    // main frame, all in our own world; the watch of a page's fetch logins in its world.
    out.push_back(script(AutofillPageScripts::fillListenerScript(), Time::documentEnd, false, ours));
    out.push_back(script(AutofillPageScripts::engineScript(), Time::documentEnd, true, ours));
    out.push_back(script(AutofillPageScripts::fetchWatchScript(), Time::documentEnd, true));
    out.push_back(script(AutofillPageScripts::paymentDetectionScript(), Time::documentEnd, true, ours));
    // The page's geolocation and notifications stand in for its own interfaces, in
    // its world; the audio observer only listens to the document, from ours.
    out.push_back(script(GeolocationBridge::shimScript(), Time::documentStart, true));
    out.push_back(script(WebNotificationMessage::shimScript(), Time::documentStart, true));
    out.push_back(script(AudioPlaybackService::observerScript(), Time::documentStart, false, ours));
    // The buttons of the program's own documents answer only the user's clicks, from ours.
    out.push_back(script(DocumentToolbarActions::clickListenerScript(), Time::documentStart, true, ours));
    // Links the user clicks inside frames, told before the engine asks about them, from ours.
    out.push_back(script(kFrameLinkClickScript, Time::documentStart, false, ours));
    if (settings.forwardConsole) out.push_back(script(kConsoleForwarderScript, Time::documentStart, false));
    // No handler is registered in the page's world: its scripts' messages go by the relay.
    for (auto& s : out)
        if (!s.worldName) s.source = PageScriptRelay::relayed(std::move(s.source));
    return out;
}

void installUserScripts(platform::UserContent& content, const Settings& settings) {
    content.removeAllUserScripts();
    if (settings.forwardConsole) platform::logLine("🟨 JS console forwarding: ENABLED");
    for (auto& s : scripts(settings)) content.addUserScript(std::move(s));
}

}  // namespace ombrel::UserScriptCatalogue
