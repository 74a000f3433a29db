/*
 * Wraps a WebKitGTK view and passes its signals on to C++ callbacks. The constructor ties the view
 * to its own content manager, on which `addScriptMessageHandler` registers named handlers; a
 * page's message arrives there as a script value, is turned into JSON and goes to the handler.
 * GLib holds raw pointers to this object and to the boxed handlers, so the destructor disconnects
 * them before either is freed.
 */
#include "Platform/Gtk/BasicWebView.h"

#include "Platform/Log.h"

#include <jsc/jsc.h>
#include <webkit/webkit.h>

namespace ombrel::platform::gtk {

BasicWebView::BasicWebView() {
    content_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, nullptr));
    // A new widget has only a floating reference. Sinking it makes this object an owner, so the
    // view survives removal from its parent.
    g_object_ref_sink(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* me = static_cast<BasicWebView*>(self);
                         // WebKit also reports this event after a load that failed, so the
                         // handler's call is no proof of success.
                         if (event == WEBKIT_LOAD_FINISHED && me->loadFinished_) me->loadFinished_();
                     }),
                     this);
}

BasicWebView::~BasicWebView() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    // Each message signal carries its boxed handler as data, not `this`, so it has to be
    // disconnected by that pointer.
    for (const auto& [name, handler] : handlers_) {
        webkit_user_content_manager_unregister_script_message_handler(content_, name.c_str(), nullptr);
        g_signal_handlers_disconnect_by_data(content_, handler.get());
    }
    g_object_unref(view_);
    g_object_unref(content_);
}

void BasicWebView::loadUrl(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void BasicWebView::loadHtml(const std::string& html, const std::string& baseUrl) {
    webkit_web_view_load_html(view_, html.c_str(), baseUrl.c_str());
}

void BasicWebView::addScriptMessageHandler(const std::string& name, MessageHandler handler) {
    // Boxed so that its address stays the same when ownership moves into the map; the signal keeps
    // that address.
    auto boxed = std::make_unique<MessageHandler>(std::move(handler));
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                         auto* fn = static_cast<MessageHandler*>(data);
                         char* text = jsc_value_to_json(value, 0);
                         // Stays JSON null when the value has no JSON text, and the handler is
                         // then called with null. Text that fails to parse gives a discarded value
                         // instead of an exception.
                         nlohmann::json message = nullptr;
                         if (text) {
                             message = nlohmann::json::parse(text, nullptr, false);
                             g_free(text);
                         }
                         if (message.is_discarded()) {
                             logLine("⚠️ Dropped a script message that is not JSON");
                             return;
                         }
                         (*fn)(message);
                     }),
                     boxed.get());
    // Registered after the signal is connected, so no message can arrive without a listener.
    webkit_user_content_manager_register_script_message_handler(content_, name.c_str(), nullptr);
    handlers_[name] = std::move(boxed);
}

std::string BasicWebView::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // WebKit returns null before there is an address, and a `std::string` cannot be built from
    // null.
    return uri ? uri : "";
}

std::string BasicWebView::title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
}

bool BasicWebView::isLoading() const { return webkit_web_view_is_loading(view_); }

GtkWidget* BasicWebView::widget() const { return GTK_WIDGET(view_); }

}  // namespace ombrel::platform::gtk
