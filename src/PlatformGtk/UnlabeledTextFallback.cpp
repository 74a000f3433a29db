#include "PlatformGtk/UnlabeledTextFallback.h"

#include "Platform/UnlabeledTextEncoding.h"

#include <webkit/webkit.h>

#include <memory>


namespace ombrel::platform::gtk {

namespace {

/// The type the page was answered with: its Content-Type header, else (a local file)
/// the type the engine gave it.
std::string contentTypeOf(WebKitURIResponse* response) {
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
        if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) return type;
    const char* mime = webkit_uri_response_get_mime_type(response);
    return mime ? mime : "";
}

}  // namespace

/// A loaded page being looked at.
struct UnlabeledTextFallback::Page {
    UnlabeledTextFallback* fallback;
    std::string uri;
    /// It is to be read as Western text, and it names a Western set itself.
    bool western = false;
    bool namesWestern = false;
};

UnlabeledTextFallback::UnlabeledTextFallback(WebKitWebView* view) : view_(view), cancellable_(g_cancellable_new()) {
    handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(loadChanged), this);
}

UnlabeledTextFallback::~UnlabeledTextFallback() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (handler_) g_signal_handler_disconnect(view_, handler_);
}

void UnlabeledTextFallback::loadChanged(WebKitWebView*, int event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<UnlabeledTextFallback*>(data)->pageLoaded();
}

void UnlabeledTextFallback::pageLoaded() {
    const char* uri = webkit_web_view_get_uri(view_);
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    if (!uri || !response) return;
    if (toldFor_ != uri) toldFor_.clear();
    const auto type = contentTypeOf(response);
    if (!unlabeled_text::isTextPage(type)) return;
    auto* page = new Page{this, uri};
    if (unlabeled_text::namesNoSet(type)) {
        webkit_web_resource_get_data(resource, cancellable_, bytesArrived, page);
        return;
    }
    page->namesWestern = unlabeled_text::namesWesternSet(type, {});
    askCharacterSet(page);
}

void UnlabeledTextFallback::bytesArrived(GObject* resource, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Page> page(static_cast<Page*>(data));
    gsize length = 0;
    GError* error = nullptr;
    guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &length, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    // Cancelled: the fallback (and its view) are gone.
    WebKitURIResponse* response = webkit_web_resource_get_response(WEBKIT_WEB_RESOURCE(resource));
    if (!cancelled && bytes && response) {
        const std::string_view all(reinterpret_cast<const char*>(bytes), length);
        const auto head = all.substr(0, unlabeled_text::kSniffBytes);
        const auto type = contentTypeOf(response);
        page->western = unlabeled_text::readsAsWestern(type, head, head.size() == all.size());
        page->namesWestern = unlabeled_text::namesWesternSet(type, head);
        page->fallback->askCharacterSet(page.release());
    }
    g_free(bytes);
}

void UnlabeledTextFallback::askCharacterSet(Page* page) {
    static constexpr char kScript[] = "document.characterSet";
    webkit_web_view_evaluate_javascript(view_, kScript, -1, "ombrel", nullptr, cancellable_, characterSetArrived, page);
}

void UnlabeledTextFallback::characterSetArrived(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Page> page(static_cast<Page*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    g_clear_error(&error);
    if (!value) return;  // cancelled with its fallback, or no document to ask
    if (jsc_value_is_string(value)) {
        char* set = jsc_value_to_string(value);
        page->fallback->decide(*page, set ? set : "");
        g_free(set);
    }
    g_object_unref(value);
}

void UnlabeledTextFallback::decide(const Page& page, const std::string& characterSet) {
    // Only while the view still shows that page, and not while it loads another.
    const char* shown = webkit_web_view_get_uri(view_);
    if (!shown || page.uri != shown || webkit_web_view_is_loading(view_) || toldFor_ == page.uri) return;
    const bool readAsWestern = g_ascii_strcasecmp(characterSet.c_str(), "windows-1252") == 0;
    if (page.western == readAsWestern || (readAsWestern && page.namesWestern)) return;
    toldFor_ = page.uri;
    tell(page.western);
}

void UnlabeledTextFallback::tell(bool western) {
    // The engine reads the page again only when the set it is told changes: told the
    // same again, it is told another name first.
    const char* told = webkit_web_view_get_custom_charset(view_);
    if (western) {
        const bool same = told && g_ascii_strcasecmp(told, "windows-1252") == 0;
        webkit_web_view_set_custom_charset(view_, same ? "iso-8859-1" : "windows-1252");
        return;
    }
    if (!told) webkit_web_view_set_custom_charset(view_, "windows-1252");
    webkit_web_view_set_custom_charset(view_, nullptr);
}

}  // namespace ombrel::platform::gtk
