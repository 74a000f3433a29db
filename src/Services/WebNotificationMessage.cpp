/*
 * Carries a page's notification traffic both ways: a JavaScript class stands in for
 * `Notification`, and the C++ below decodes what it posts and builds the scripts that answer it.
 * Each message names an action, which decode turns into one alternative of the variant or into
 * nothing. Answers find their way back by request or notification id through the shim's registry.
 * The shim starts at "default" and asks for the status as it loads; until a reply brings
 * "granted", a new notification fires "error" and posts no "show".
 */
#include "Services/WebNotificationMessage.h"

#include "Services/GeolocationBridge.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// The page's `Notification`, forwarding to the program. Its registry is a global the
// page can neither replace nor change, so the replies reach the shim.
constexpr const char* kNotificationShim = R"JS((function() {
  if (window.__ombrelNotifications) return;
  if (typeof EventTarget !== 'function' || typeof CustomEvent !== 'function') return;
  function post(message) { window.webkit.messageHandlers.webNotification.postMessage(message); }
  var counter = 0;
  function nextId(prefix) { counter += 1; return prefix + '-' + Date.now() + '-' + counter; }
  var pending = Object.create(null), live = Object.create(null);
  var state = {permission: 'default'};
  var registry = Object.freeze({
    resolve: function(requestId, permission) {
      state.permission = String(permission);
      var settle = pending[requestId];
      delete pending[requestId];
      if (settle) settle(state.permission);
    },
    dispatch: function(id, type) {
      var n = live[id];
      if (!n) return;
      if (type === 'close') delete live[id];
      try { if (typeof n['on' + type] === 'function') n['on' + type](new Event(type)); } catch (e) {}
      try { n.dispatchEvent(new Event(type)); } catch (e) {}
    }
  });
  class OmbrelNotification extends EventTarget {
    constructor(title, options) {
      super();
      options = options || {};
      this.title = String(title);
      this.body = options.body === undefined || options.body === null ? '' : String(options.body);
      this.tag = options.tag === undefined || options.tag === null ? '' : String(options.tag);
      this.icon = options.icon === undefined || options.icon === null ? '' : String(options.icon);
      this.silent = !!options.silent;
      this.onclick = null; this.onclose = null; this.onshow = null; this.onerror = null;
      var id = nextId('n');
      Object.defineProperty(this, '__id', {value: id});
      live[id] = this;
      var self = this;
      if (state.permission !== 'granted') {
        setTimeout(function() { registry.dispatch(id, 'error'); }, 0);
        return;
      }
      post({action: 'show', id: id, title: this.title, body: this.body || null, tag: this.tag || null,
            silent: this.silent});
      setTimeout(function() { registry.dispatch(id, 'show'); }, 0);
    }
    close() {
      post({action: 'close', id: this.__id});
      registry.dispatch(this.__id, 'close');
    }
    static requestPermission(callback) {
      return new Promise(function(resolve) {
        var id = nextId('r');
        pending[id] = function(word) {
          if (typeof callback === 'function') { try { callback(word); } catch (e) {} }
          resolve(word);
        };
        post({action: 'requestPermission', requestId: id});
      });
    }
    static get permission() { return state.permission; }
    static get maxActions() { return 0; }
  }
  Object.defineProperty(window, '__ombrelNotifications', {value: registry, writable: false, configurable: false,
                                                          enumerable: false});
  Object.defineProperty(window, 'Notification', {value: OmbrelNotification, writable: true, configurable: true});
  var seed = nextId('r');
  pending[seed] = function() {};
  post({action: 'status', requestId: seed});
})();)JS";

// A missing key, null or a value of another type gives nullopt, while an overlong string is
// shortened, not refused.
std::optional<std::string> text(const nlohmann::json& body, const char* key, std::size_t limit) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string value = it->get<std::string>();
    if (value.size() > limit) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so a
        // character goes whole. With a limit of 256 and a three-byte character starting at byte
        // 255, byte 256 is a continuation, so the cut moves to 255.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    return value;
}

// Refuses an overlong value where `text` would cut it: a shortened id would no longer match the
// key the page holds. 128 bytes pass, 129 give nullopt.
std::optional<std::string> id(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().size() > WebNotificationMessage::kMaxIdBytes)
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<WebNotificationMessage> WebNotificationMessage::decode(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    // The longest action known here has 17 characters, so a word cut at 32 bytes still matches
    // none.
    const auto action = text(body, "action", 32);
    if (!action) return std::nullopt;
    if (*action == "status" || *action == "requestPermission") {
        // The shim finds the waiting callback by this id, so a request without one could not be
        // answered and is dropped.
        const auto requestId = id(body, "requestId");
        if (!requestId) return std::nullopt;
        if (*action == "status") return WebNotificationMessage{Status{*requestId}};
        return WebNotificationMessage{RequestPermission{*requestId}};
    }
    if (*action == "show") {
        const auto notificationId = id(body, "id");
        const auto title = text(body, "title", kMaxTitleBytes);
        if (!notificationId || !title) return std::nullopt;
        // Body and tag may be absent. A tag over the limit becomes nullopt, and the notification
        // is then keyed by its id.
        Show show{*notificationId, *title, text(body, "body", kMaxBodyBytes), id(body, "tag"), false};
        // A value that is not a boolean, such as the string "true", leaves the notification
        // audible.
        if (const auto it = body.find("silent"); it != body.end() && it->is_boolean()) show.silent = it->get<bool>();
        return WebNotificationMessage{std::move(show)};
    }
    if (*action == "close") {
        const auto notificationId = id(body, "id");
        if (!notificationId) return std::nullopt;
        return WebNotificationMessage{Close{*notificationId}};
    }
    return std::nullopt;
}

// The "t" and "i" markers keep a tag and an id of the same text apart. Two notifications of
// example.com tagged "mail" share "webnotif|example.com|t|mail"; untagged ones differ by id.
std::string WebNotificationMessage::requestIdentifier(const std::string& domain, const std::optional<std::string>& tag,
                                                      const std::string& id) {
    return "webnotif|" + domain + (tag ? "|t|" + *tag : "|i|" + id);
}

// Answers Status and RequestPermission alike: `resolve` stores the permission before it settles
// the request. The leading test makes the script do nothing in a document without the shim.
std::string WebNotificationMessage::permissionReplyScript(const std::string& requestId, const std::string& permission) {
    return "window.__ombrelNotifications && window.__ombrelNotifications.resolve(" +
           GeolocationBridge::encode(requestId) + ", " + GeolocationBridge::encode(permission) + ");";
}

// An id the page has already closed is ignored by `dispatch`.
std::string WebNotificationMessage::clickScript(const std::string& notificationId) {
    return "window.__ombrelNotifications && window.__ombrelNotifications.dispatch(" +
           GeolocationBridge::encode(notificationId) + ", \"click\");";
}

// Built on the first call and kept, so the reference stays valid between calls.
const std::string& WebNotificationMessage::shimScript() {
    static const std::string source = kNotificationShim;
    return source;
}

}  // namespace ombrel
