/*
 * Builds the JavaScript that carries messages from scripts of the page's world to handlers in the
 * program's own. On the sending side, `post` writes an expression that fires a window event, and
 * `relayed` rewrites direct posts into that form; on the receiving side, `relayScript` makes the
 * listener that checks and forwards. Both sides must agree on the event's name and on its detail:
 * name, newline, JSON. An event fired before the listener is in place is lost.
 */
#include "Services/Webviews/PageScriptRelay.h"

#include "Services/Webviews/PageScriptMessageRouter.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace ombrel::PageScriptRelay {

namespace {

// The relay's limits are the handlers' own (`limitsFor`), as [characters, per second,
// burst], filled in where LIMITS stands; a message's size is its JSON text's length.
constexpr const char* kRelayScript = R"JS((function() {
  var LIMITS = __LIMITS__, EVENT = __EVENT__, BYTES = __BYTES__, TOP_ONLY = __TOP_ONLY__;
  var has = Object.prototype.hasOwnProperty, buckets = Object.create(null);
  // Every handler's messages together are held to BYTES = [characters a second, burst]:
  // a message is let through while the burst is not spent (one larger than it only
  // when it is whole), so the program is never handed more than that at once.
  // A frame of the top page's origin shares its budget (a page's own frames are no way
  // round it); a frame of another origin has one of its own.
  var bytes = {tokens: BYTES[1], at: Date.now() / 1000};
  try {
    if (window.top === window) window.__ombrelRelayBytes = bytes;
    else if (window.top.__ombrelRelayBytes) bytes = window.top.__ombrelRelayBytes;
  } catch (e) {}
  function spend(size) {
    var now = Date.now() / 1000;
    bytes.tokens = Math.min(BYTES[1], bytes.tokens + (now - bytes.at) * BYTES[0]);
    bytes.at = now;
    if (bytes.tokens < Math.min(size, BYTES[1])) return false;
    bytes.tokens = Math.max(-BYTES[1], bytes.tokens - size);
    return true;
  }
  function admit(name, limit) {
    var now = Date.now() / 1000, bucket = buckets[name];
    if (!bucket) bucket = buckets[name] = {tokens: limit[2], at: now};
    else { bucket.tokens = Math.min(limit[2], bucket.tokens + (now - bucket.at) * limit[1]); bucket.at = now; }
    if (!(bucket.tokens >= 1)) return false;
    bucket.tokens -= 1;
    return true;
  }
  window.addEventListener(EVENT, function(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var cut = detail.slice(0, 64).indexOf('\n');
    if (cut <= 0) return;
    var name = detail.slice(0, cut);
    if (!has.call(LIMITS, name)) return;
    if (has.call(TOP_ONLY, name) && window.top !== window) return;
    var limit = LIMITS[name];
    var size = detail.length - cut - 1;
    if (size > limit[0] || !admit(name, limit) || !spend(size)) return;
    var value;
    try { value = JSON.parse(detail.slice(cut + 1)); } catch (e) { return; }
    try { window.webkit.messageHandlers[name].postMessage(value); } catch (e) {}
  }, true);
})();)JS";

// Leaves the text alone when `from` is missing; later occurrences stay, so each marker may stand
// only once in the script.
void replaceFirst(std::string& text, std::string_view from, const std::string& to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string relayScript() {
    // Both start as objects, so that an empty one is written as {} and not null, on which the
    // script's `hasOwnProperty` calls would throw.
    nlohmann::json limits = nlohmann::json::object();
    nlohmann::json topOnly = nlohmann::json::object();
    for (const auto& name : PageScriptMessageRouter::handlerNames()) {
        // The handlers only the program's own scripts post to are not relayed.
        if (!PageScriptMessageRouter::postedFromPagesWorld(name)) continue;
        const auto l = PageScriptMessageRouter::limitsFor(name);
        // The script reads these by index, so the order counts: with [1000, 5, 10], ten messages
        // pass at once, then one every 0.2 seconds.
        limits[name] = {l.maxBytes, l.perSecond, l.burst};
        if (PageScriptMessageRouter::mainFrameOnly(name)) topOnly[name] = true;
    }
    std::string source = kRelayScript;
    replaceFirst(source, "__LIMITS__", limits.dump());
    replaceFirst(source, "__TOP_ONLY__", topOnly.dump());
    replaceFirst(source, "__EVENT__", "'" + std::string(kEvent) + "'");
    // A message larger than the burst needs a full budget and leaves it at minus the burst at the
    // lowest: after one of 1,000,000 characters it stands at -262,144, is back at zero in half a
    // second and full in one.
    replaceFirst(source, "__BYTES__", nlohmann::json::array({kBytesPerSecond, kBytesBurst}).dump());
    return source;
}

// An undefined message is sent as null, since `JSON.stringify` would give no text for it. The name
// goes in unescaped, so it must hold no quote or backslash.
std::string post(std::string_view name, std::string_view messageExpression) {
    // Single quotes only: the expression may stand in an HTML attribute.
    return "(function(m) { try { window.dispatchEvent(new CustomEvent('" + std::string(kEvent) + "', {detail: '" +
           std::string(name) + "\\n' + JSON.stringify(m === undefined ? null : m)})); } catch (e) {} })(" +
           std::string(messageExpression) + ")";
}

std::string relayed(std::string source) {
    static constexpr std::string_view kPrefix = "window.webkit.messageHandlers.";
    static constexpr std::string_view kCall = ".postMessage(";
    for (std::size_t at = source.find(kPrefix); at != std::string::npos; at = source.find(kPrefix, at)) {
        const std::size_t nameStart = at + kPrefix.size();
        std::size_t nameEnd = nameStart;
        while (nameEnd < source.size() && std::isalnum(static_cast<unsigned char>(source[nameEnd]))) ++nameEnd;
        // Other uses of a handler, such as a test for its presence, stay as they are; the search
        // goes on behind the name.
        if (nameEnd == nameStart || source.compare(nameEnd, kCall.size(), kCall) != 0) {
            at = nameEnd;
            continue;
        }
        // `post(name, ` up to the open parenthesis, whose argument and closing
        // parenthesis stay as they were.
        std::string call = post(source.substr(nameStart, nameEnd - nameStart), "");
        call.pop_back();  // the ")" after the empty argument
        // For `jsConsole` this replaces 30 + 9 + 13 = 52 characters, prefix through open
        // parenthesis.
        source.replace(at, nameEnd + kCall.size() - at, call);
        at += call.size();
    }
    return source;
}

}  // namespace ombrel::PageScriptRelay
