/*
 * Builds both halves of the document buttons: the HTML attributes that name a handler and carry a
 * JSON message, and the page script that reads them back on a click and posts the message. The two
 * halves meet only in the attribute names, so both take them from the same constants. The script
 * is a template whose placeholders are filled when it is asked for.
 */
#include "Services/Webviews/DocumentToolbarActions.h"

#include "Services/TopicSummary/TopicSummaryRenderer.h"

#include <nlohmann/json.hpp>

namespace ombrel::DocumentToolbarActions {

namespace {

constexpr const char* kHandlerAttribute = "data-ombrel-post";
constexpr const char* kMessageAttribute = "data-ombrel-message";

// Only documents of the program's own scheme are listened to; every other page's
// clicks cost nothing here.
constexpr const char* kClickListener = R"JS((function() {
  if (location.protocol !== 'ombrel-doc:' || window.top !== window) return;
  var HANDLERS = __HANDLERS__, MAX = __MAX__;
  var has = Object.prototype.hasOwnProperty;
  window.addEventListener('click', function(event) {
    if (!event.isTrusted || event.button !== 0) return;
    var node = event.target;
    if (node && node.nodeType !== 1) node = node.parentElement;
    var button = node && node.closest ? node.closest('[__HANDLER_ATTR__]') : null;
    if (!button) return;
    var name = button.getAttribute('__HANDLER_ATTR__');
    var text = button.getAttribute('__MESSAGE_ATTR__') || '';
    if (!has.call(HANDLERS, name) || text.length > MAX) return;
    var message;
    try { message = JSON.parse(text); } catch (e) { return; }
    try { window.webkit.messageHandlers[name].postMessage(message); } catch (e) {}
  }, true);
})();)JS";

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains its own
    // placeholder is not expanded again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// The HANDLERS object in clickListenerScript holds the same two names; a new handler has to be
// added in both places.
bool isToolbarHandler(std::string_view name) { return name == "topicSummaryAction" || name == "agentPageAction"; }

// The length is not checked here: a message whose JSON exceeds kMaxMessageCharacters still yields
// a button, but the listener drops its click without a word.
std::string buttonAttributes(std::string_view handler, const nlohmann::json& message) {
    return std::string(" ") + kHandlerAttribute + "=\"" + TopicSummaryRenderer::escape(handler) + "\" " +
           kMessageAttribute + "=\"" + TopicSummaryRenderer::escape(message.dump()) + "\"";
}

std::string clickListenerScript() {
    std::string source = kClickListener;
    replaceAll(source, "__HANDLERS__", nlohmann::json{{"topicSummaryAction", true}, {"agentPageAction", true}}.dump());
    replaceAll(source, "__MAX__", std::to_string(kMaxMessageCharacters));
    replaceAll(source, "__HANDLER_ATTR__", kHandlerAttribute);
    replaceAll(source, "__MESSAGE_ATTR__", kMessageAttribute);
    return source;
}

}  // namespace ombrel::DocumentToolbarActions
