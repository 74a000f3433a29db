/*
 * Connects a page's geolocation calls to the program by messages. The script from `shimScript`
 * replaces `navigator.geolocation` and `navigator.permissions` in the page and posts each request
 * with an id it makes up; `parse` turns that message into a typed `Request`. The answer goes back
 * as JavaScript text from `positionCall`, `errorCall` or `permissionStateCall`, which the page's
 * `__ombrelGeo` object hands to the waiting callback. The id is the only link between question and
 * answer, so it must come back unchanged. The functions here keep no record of requests.
 */
#include "Services/GeolocationBridge.h"

#include "Platform/RawValueEnum.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace ombrel::GeolocationBridge {

namespace {

// The page global and the page's own replacements are defined so that the page can
// neither replace the global (to catch answers meant for the shim) nor redefine the
// interfaces it stands in for: every answer goes to the shim that asked.
constexpr const char* kGeolocationShim = R"JS((function() {
  if (window.__ombrelGeo) return;
  function makeError(code, message) {
    return {code: code, message: String(message), PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3};
  }
  function failing(code, message) {
    return {
      getCurrentPosition: function(success, error) {
        if (typeof error === 'function') setTimeout(function() { error(makeError(code, message)); }, 0);
      },
      watchPosition: function(success, error) {
        if (typeof error === 'function') setTimeout(function() { error(makeError(code, message)); }, 0);
        return 0;
      },
      clearWatch: function() {}
    };
  }
  // The program's relay carries the messages to the handler "webGeolocation".
  var handler = typeof window.dispatchEvent === 'function' && typeof CustomEvent === 'function';
  var registry = {position: function() {}, failure: function() {}, permission: function() {}};
  var geolocation, queryState = null;
  var counter = 0;
  function nextId(prefix) { counter += 1; return prefix + counter + '_' + Date.now(); }
  if (!window.isSecureContext) {
    geolocation = failing(1, 'Only secure origins are allowed to access Geolocation');
    queryState = 'denied';
  } else if (!handler) {
    geolocation = failing(2, 'Geolocation is unavailable in this context');
    queryState = 'denied';
  } else {
    var oneShots = Object.create(null), watches = Object.create(null), queries = Object.create(null);
    // Hands an answer to the watch or the pending request `id` ('success' or 'error'
    // callback); a request is answered once, its time-out cleared.
    var answer = function(id, callback, value) {
      if (watches[id]) { if (typeof watches[id][callback] === 'function') watches[id][callback](value); return; }
      var shot = oneShots[id];
      if (!shot) return;
      clearTimeout(shot.timer);
      delete oneShots[id];
      if (typeof shot[callback] === 'function') shot[callback](value);
    };
    registry = {
      position: function(id, position) { answer(String(id), 'success', position); },
      failure: function(id, error) {
        answer(String(id), 'error', makeError(error && error.code, error && error.message));
      },
      permission: function(id, state) {
        id = String(id);
        var settle = queries[id];
        if (!settle) return;
        delete queries[id];
        settle(state);
      }
    };
    geolocation = {
      getCurrentPosition: function(success, error, options) {
        var id = nextId('g');
        var shot = {success: success, error: error, timer: null};
        if (options && typeof options.timeout === 'number' && options.timeout >= 0) {
          shot.timer = setTimeout(function() {
            if (oneShots[id] !== shot) return;
            delete oneShots[id];
            if (typeof error === 'function') error(makeError(3, 'Timeout expired'));
          }, options.timeout);
        }
        oneShots[id] = shot;
        window.webkit.messageHandlers.webGeolocation.postMessage(
          {action: 'getCurrentPosition', requestId: id, enableHighAccuracy: !!(options && options.enableHighAccuracy)});
      },
      watchPosition: function(success, error, options) {
        var id = nextId('w');
        watches[id] = {success: success, error: error};
        window.webkit.messageHandlers.webGeolocation.postMessage(
          {action: 'startWatch', requestId: id, enableHighAccuracy: !!(options && options.enableHighAccuracy)});
        return id;
      },
      clearWatch: function(id) {
        if (id === undefined || id === null || id === '') return;
        id = String(id);
        if (!watches[id]) return;
        delete watches[id];
        window.webkit.messageHandlers.webGeolocation.postMessage({action: 'clearWatch', requestId: id});
      }
    };
  }
  var own = navigator.permissions;
  function status(state) {
    var listeners = [];
    return {
      name: 'geolocation', state: state, onchange: null,
      addEventListener: function(type, f) { if (type === 'change' && typeof f === 'function') listeners.push(f); },
      removeEventListener: function(type, f) { var i = listeners.indexOf(f); if (i >= 0) listeners.splice(i, 1); },
      dispatchEvent: function() { return true; }
    };
  }
  var permissions = {
    query: function(descriptor) {
      if (!descriptor || descriptor.name !== 'geolocation') {
        if (own && typeof own.query === 'function') return own.query(descriptor);
        return Promise.reject(new TypeError('Unsupported permission name'));
      }
      if (queryState) return Promise.resolve(status(queryState));
      return new Promise(function(resolve) {
        var id = nextId('p');
        queries[id] = function(state) { resolve(status(state)); };
        window.webkit.messageHandlers.webGeolocation.postMessage({action: 'queryPermission', requestId: id});
      });
    }
  };
  if (own && typeof own.revoke === 'function') permissions.revoke = own.revoke.bind(own);
  Object.defineProperty(window, '__ombrelGeo', {value: Object.freeze(registry), enumerable: false, writable: false,
                                                configurable: false});
  Object.defineProperty(navigator, 'geolocation', {value: Object.freeze(geolocation), enumerable: true,
                                                   configurable: false, writable: false});
  Object.defineProperty(navigator, 'permissions', {value: Object.freeze(permissions), enumerable: true,
                                                   configurable: false, writable: false});
})();)JS";

// nlohmann's objects keep their keys sorted: its text already has them in order.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: an empty text is found everywhere and the loop
    // would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A missing key and a value that is not a string give the same result, so `parse` needs one test
// for both.
std::optional<std::string> stringKey(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

const char* toString(PermissionState state) {
    // The literals are matched to the enumerators by position, so their order must follow the
    // enum's. The words are those the web's Permissions API uses for a state.
    static constexpr auto kPermissionStateRawValues = rawValuesInOrder<PermissionState>("granted", "denied", "prompt");
    // The raw values are literals: each view ends where its literal does.
    const auto text = kPermissionStateRawValues.raw(state);
    // A state without a raw value reads as "prompt", so the page is told that the question is
    // open, not that access was granted.
    return text.empty() ? "prompt" : text.data();
}

// Turns a message from the page into a request, or nothing when its shape is wrong. The page
// decides what it sends, so each field's type is tested before it is read.
std::optional<Request> parse(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto action = stringKey(body, "action");
    const auto id = stringKey(body, "requestId");
    // The id is repeated in the answer's script, so its length is bounded here. An empty one is
    // refused because an answer could not be matched to a request by it.
    if (!action || !id || id->empty() || id->size() > kMaxRequestIdLength) return std::nullopt;
    bool precise = false;
    // Optional, unlike the two fields above: when it is absent or not a boolean, the request
    // stands and asks for coarse accuracy. The value is used by the two position requests alone.
    if (const auto it = body.find("enableHighAccuracy"); it != body.end() && it->is_boolean()) precise = it->get<bool>();
    // The action names must match those the shim posts. {action: "startWatch", requestId: "w2_5"}
    // becomes a `StartWatch` with id "w2_5" and no high accuracy.
    if (*action == "getCurrentPosition") return GetCurrentPosition{*id, precise};
    if (*action == "startWatch") return StartWatch{*id, precise};
    if (*action == "clearWatch") return ClearWatch{*id};
    if (*action == "queryPermission") return QueryPermission{*id};
    // An unknown action is dropped without an answer to the page.
    return std::nullopt;
}

const std::string& requestId(const Request& request) {
    // The written return type is needed: a lambda with a deduced one would return a copy, and the
    // reference handed on would refer to a destroyed string. The result lives as long as `request`
    // does.
    return std::visit([](const auto& r) -> const std::string& { return r.requestId; }, request);
}

// Gives a short text such as "startWatch(coarse)", without the request's id.
std::string describe(const Request& request) {
    if (const auto* r = std::get_if<GetCurrentPosition>(&request))
        return std::string("getCurrentPosition(") + (r->enableHighAccuracy ? "high accuracy" : "coarse") + ")";
    if (const auto* r = std::get_if<StartWatch>(&request))
        return std::string("startWatch(") + (r->enableHighAccuracy ? "high accuracy" : "coarse") + ")";
    if (std::holds_alternative<ClearWatch>(request)) return "clearWatch";
    // Reached by elimination, so a kind newly added to `Request` needs a case of its own above or
    // it is described as a permission query.
    return "queryPermission";
}

std::optional<nlohmann::json> position(const platform::LocationFix& fix) {
    // A negative accuracy marks a fix without a usable position. NaN is tested separately because
    // it compares false with everything and would pass the second test.
    if (std::isnan(fix.horizontalAccuracy) || fix.horizontalAccuracy < 0) return std::nullopt;
    // Every key is present from the start, so the page reads null for a value that is not known,
    // as the web's coordinates interface has it, and not undefined.
    nlohmann::json coords = {{"latitude", fix.latitude},
                             {"longitude", fix.longitude},
                             {"accuracy", fix.horizontalAccuracy},
                             {"altitude", nullptr},
                             {"altitudeAccuracy", nullptr},
                             {"heading", nullptr},
                             {"speed", nullptr}};
    // Altitude and its accuracy are given together or not at all. A NaN accuracy fails the
    // comparison too and leaves both null.
    if (fix.verticalAccuracy >= 0) {
        coords["altitude"] = fix.altitude;
        coords["altitudeAccuracy"] = fix.verticalAccuracy;
    }
    // Zero is a real value for both, due north and standing still; only a negative or NaN one
    // leaves null.
    if (fix.course >= 0) coords["heading"] = fix.course;
    if (fix.speed >= 0) coords["speed"] = fix.speed;
    // The page expects milliseconds: a fix stamped 12.5 seconds is given as 12500.
    return nlohmann::json{{"coords", std::move(coords)}, {"timestamp", fix.timestamp * 1000.0}};
}

// Writes a value as text that can stand as an argument in a script. Quotes, backslashes and
// control characters come out escaped, so a string cannot end its literal early and run on as
// code.
std::string encode(const nlohmann::json& value) {
    std::string text;
    try {
        // The strict handler throws on text that is not valid UTF-8. The result is then "null",
        // which keeps the surrounding call well formed. Other characters outside ASCII are written
        // as they are, which is why the two replacements below are needed.
        text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return "null";
    }
    // U+2028 and U+2029 may stand unescaped in JSON, but older JavaScript engines take them for
    // line ends, which would break the literal. In JSON text they can occur only inside strings,
    // so replacing them everywhere changes no syntax.
    text = replaceAll(std::move(text), "\u2028", "\\u2028");
    return replaceAll(std::move(text), "\u2029", "\\u2029");
}

// For id "p1_5" and the granted state this gives `window.__ombrelGeo &&
// window.__ombrelGeo.permission("p1_5", "granted");`. The first test makes the script do nothing
// in a document where the shim has not run, instead of throwing. Only this call settles a
// permission query in the shim.
std::string permissionStateCall(const std::string& requestId, PermissionState state) {
    return "window.__ombrelGeo && window.__ombrelGeo.permission(" + encode(requestId) + ", " +
           encode(toString(state)) + ");";
}

// The shim passes `code` on to the page unchanged, so it has to be one of the interface's numbers:
// 1 for permission denied, 2 for position unavailable, 3 for time-out. A one-shot request ends
// with the error; a watch stays and can still receive positions.
std::string errorCall(const std::string& requestId, int code, const std::string& message) {
    return "window.__ombrelGeo && window.__ombrelGeo.failure(" + encode(requestId) + ", " +
           encode(nlohmann::json{{"code", code}, {"message", message}}) + ");";
}

// Takes the object `position` builds. A one-shot request is answered once and then removed, so a
// second call with its id has no effect, while a watch takes any number until it is cleared. An
// answer that comes after the page's own time-out finds no request and is dropped.
std::string positionCall(const std::string& requestId, const nlohmann::json& position) {
    return "window.__ombrelGeo && window.__ombrelGeo.position(" + encode(requestId) + ", " + encode(position) + ");";
}

// Must run before the page's own scripts if they are to see the replacements. Running it again in
// the same document changes nothing, as it returns when `__ombrelGeo` exists. The string is built
// on the first call and the reference stays valid for the rest of the run.
const std::string& shimScript() {
    static const std::string source = kGeolocationShim;
    return source;
}

}  // namespace ombrel::GeolocationBridge
