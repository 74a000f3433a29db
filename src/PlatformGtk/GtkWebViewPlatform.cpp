#include "PlatformGtk/GtkWebViewPlatform.h"

#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/SvgRasterizer.h"
#include "PlatformGtk/DownloadableWebView.h"
#include "PlatformGtk/GtkSvgRasterizer.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"
#include "Platform/Scheduler.h"

#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

namespace ombrel::platform::gtk {

namespace {

const char* kNotFoundPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Not Found</title>"
    "<body style=\"font-family: sans-serif; color: #666; margin: 4em\"><h1>Not Found</h1>"
    "<p>This page is not available.</p></body>";

void answer(WebKitURISchemeRequest* request, const UrlSchemeResponse& response) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.mimeType.c_str());
    // The two header fields, also to a page's own fetch (WebAssembly's streaming
    // compile reads the type from there).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.mimeType.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(response.body.size()).c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

/// Serves the program's own schemes ("ombrel-doc", "ombrel-translator") for every
/// view: the handler of the configuration the view was built with, else a "not found"
/// page.
void serveOwnScheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    auto* view = DownloadableWebView::fromWidget(GTK_WIDGET(webkit_uri_scheme_request_get_web_view(request)));
    std::shared_ptr<UrlSchemeHandler> handler;
    if (view) {
        const auto& handlers = view->configuration().urlSchemeHandlers;
        if (auto it = handlers.find(scheme); it != handlers.end()) handler = it->second;
    }
    if (!handler) {
        answer(request, {404, "text/html", kNotFoundPage});
        return;
    }
    g_object_ref(request);
    handler->handle(uri, [request](UrlSchemeResponse response) {
        answer(request, response);
        g_object_unref(request);
    });
}

/// The engine's memory pressure handler, for the network process (set before the
/// first session is made, as the engine wants). By default the network process never
/// looks at its memory; past these shares of its limit it gives caches back.
void configureNetworkMemoryPressureOnce() {
    static const bool configured = [] {
        WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(settings, GtkWebViewPlatform::kNetworkMemoryLimitMB);
        webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
        webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
        webkit_memory_pressure_settings_set_poll_interval(settings, GtkWebViewPlatform::kMemoryPollSeconds);
        webkit_network_session_set_memory_pressure_settings(settings);
        webkit_memory_pressure_settings_free(settings);
        return true;
    }();
    (void)configured;
}

}  // namespace

WebKitWebContext* GtkWebViewPlatform::webContext() {
    static WebKitWebContext* context = [] {
        configureNetworkMemoryPressureOnce();
        // Each web process checks its memory every few seconds: a page past a third of
        // its limit (an idle page in the background included) drops its caches and
        // collects garbage; past half it does so at once and more thoroughly. No page
        // is ever killed for its memory (the kill threshold stays off).
        WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMB);
        webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.33);
        webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
        webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
        auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
        webkit_memory_pressure_settings_free(settings);
        // The engine's model for a full web browser keeps the processes of closed pages
        // cached for half an hour, which would undo the bound on live views: the
        // document browser's model keeps none and caches about as much in memory.
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        webkit_web_context_register_uri_scheme(made, kDocScheme, serveOwnScheme, nullptr, nullptr);
        // The translator's engine page loads its worker and model files from its own
        // scheme: same origin, and secure so the page may run WebAssembly and workers.
        webkit_web_context_register_uri_scheme(made, kTranslatorScheme, serveOwnScheme, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(made),
                                                              kTranslatorScheme);
        return made;  // kept for the run
    }();
    return context;
}

namespace {

}  // namespace

// ---- Stores ----------------------------------------------------------------------------------

std::filesystem::path GtkWebsiteDataStore::folder(const Uuid& identifier) {
    return DataFolders::applicationSupport() / "WebsiteData" / identifier.toString();
}

std::filesystem::path GtkWebsiteDataStore::defaultFolder() {
    return DataFolders::applicationSupport() / "WebsiteData" / "Default";
}

std::filesystem::path GtkWebsiteDataStore::cookieFile(const std::filesystem::path& folder) {
    return folder / "Data" / "cookies.sqlite";
}

std::shared_ptr<GtkWebsiteDataStore> GtkWebsiteDataStore::fallback() {
    // Made again when the application-support folder moved (tests point it elsewhere).
    static std::shared_ptr<GtkWebsiteDataStore> store;
    if (!store || store->folder_ != defaultFolder()) store = std::make_shared<GtkWebsiteDataStore>();
    return store;
}

GtkWebsiteDataStore::GtkWebsiteDataStore(const Uuid& identifier) : GtkWebsiteDataStore(folder(identifier), identifier) {}

GtkWebsiteDataStore::GtkWebsiteDataStore() : GtkWebsiteDataStore(defaultFolder()) {}

GtkWebsiteDataStore::GtkWebsiteDataStore(const std::filesystem::path& base, std::optional<Uuid> identifier)
    : identifier_(identifier), folder_(base) {
    configureNetworkMemoryPressureOnce();
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Website data (cookies, storage, caches) is for the user's eyes only: every
    // folder on the way down is owner-only, also when it existed looser.
    fs::create_directories(base / "Data", ignored);
    fs::create_directories(base / "Cache", ignored);
    for (const auto& folder : {base.parent_path(), base, base / "Data", base / "Cache"})
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    session_ = webkit_network_session_new((base / "Data").c_str(), (base / "Cache").c_str());
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session_),
                                                 cookieFile(base).c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // The engine finds each page's icon (its declared one, else "/favicon.ico" of its
    // own origin) and tells its views; the site icons the window draws are those.
    webkit_website_data_manager_set_favicons_enabled(webkit_network_session_get_website_data_manager(session_), TRUE);
}

std::shared_ptr<GtkWebsiteDataStore> GtkWebsiteDataStore::ephemeral() {
    configureNetworkMemoryPressureOnce();
    std::shared_ptr<GtkWebsiteDataStore> store(new GtkWebsiteDataStore(EphemeralTag{}));
    return store;
}

GtkWebsiteDataStore::GtkWebsiteDataStore(EphemeralTag) : session_(webkit_network_session_new_ephemeral()) {}

GtkWebsiteDataStore::~GtkWebsiteDataStore() { g_object_unref(session_); }

void GtkWebsiteDataStore::allCookies(std::function<void(std::vector<StoredCookie>)> completion) {
    using Done = std::function<void(std::vector<StoredCookie>)>;
    webkit_cookie_manager_get_all_cookies(
        webkit_network_session_get_cookie_manager(session_), nullptr,
        +[](GObject* manager, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> done(static_cast<Done*>(data));
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            std::vector<StoredCookie> cookies;
            for (GList* l = list; l; l = l->next) {
                auto* c = static_cast<SoupCookie*>(l->data);
                auto text = [](const char* s) { return std::string(s ? s : ""); };
                cookies.push_back({text(soup_cookie_get_name(c)), text(soup_cookie_get_value(c)),
                                   text(soup_cookie_get_domain(c)), text(soup_cookie_get_path(c))});
            }
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            if (*done) (*done)(std::move(cookies));
        },
        new Done(std::move(completion)));
}

void GtkWebsiteDataStore::deleteCookie(const StoredCookie& cookie) {
    SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                    cookie.path.c_str(), -1);
    webkit_cookie_manager_delete_cookie(webkit_network_session_get_cookie_manager(session_), c, nullptr, nullptr, nullptr);
    soup_cookie_free(c);
}

void GtkWebsiteDataStore::removeAllData() {
    webkit_website_data_manager_clear(webkit_network_session_get_website_data_manager(session_), WEBKIT_WEBSITE_DATA_ALL,
                                      0, nullptr, nullptr, nullptr);
}

GtkContentRuleList::GtkContentRuleList(std::string identifier, WebKitUserContentFilter* filter)
    : identifier_(std::move(identifier)), filter_(filter) {}

GtkContentRuleList::~GtkContentRuleList() { webkit_user_content_filter_unref(filter_); }

// ---- Platform --------------------------------------------------------------------------------

GtkWebViewPlatform::GtkWebViewPlatform(DefaultsStore* memory) : memory_(memory) {
    webContext();
    // The icons pages declare as SVG, which the engine does not draw, are drawn here.
    if (!svgRasterizer()) svgRasterizer() = rasterizeSvg;
    const auto rules = DataFolders::applicationSupport() / "ContentRules";
    std::error_code ignored;
    std::filesystem::create_directories(rules, ignored);
    filterStore_ = webkit_user_content_filter_store_new(rules.c_str());
}

GtkWebViewPlatform::~GtkWebViewPlatform() { g_object_unref(filterStore_); }

std::shared_ptr<WebView> GtkWebViewPlatform::makeWebView(const WebViewConfiguration& configuration) {
    return std::make_shared<DownloadableWebView>(configuration);
}

std::shared_ptr<WebsiteDataStore> GtkWebViewPlatform::dataStore(const Uuid& identifier) {
    auto& store = stores_[identifier];
    if (!store) {
        store = std::make_shared<GtkWebsiteDataStore>(identifier);
        if (memory_) memory_->set(kLastMapStoreKey, identifier.toString());
    }
    return store;
}

std::shared_ptr<WebsiteDataStore> GtkWebViewPlatform::ephemeralDataStore() { return GtkWebsiteDataStore::ephemeral(); }

std::shared_ptr<WebsiteDataStore> GtkWebViewPlatform::defaultDataStore() {
    if (memory_) {
        if (const auto text = memory_->stringValue(kLastMapStoreKey)) {
            if (const auto identifier = Uuid::parse(*text)) {
                auto& store = stores_[*identifier];
                if (!store) store = std::make_shared<GtkWebsiteDataStore>(*identifier);
                return store;
            }
        }
    }
    return GtkWebsiteDataStore::fallback();
}

void GtkWebViewPlatform::listDataStoreIdentifiers(std::function<void(const std::vector<Uuid>&)> completion) {
    std::vector<Uuid> identifiers;
    std::error_code error;
    const auto base = DataFolders::applicationSupport() / "WebsiteData";
    for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) continue;
        if (const auto identifier = Uuid::parse(it->path().filename().string())) identifiers.push_back(*identifier);
    }
    completion(identifiers);
}

void GtkWebViewPlatform::removeDataStore(const Uuid& identifier,
                                         std::function<void(const std::string& error)> completion) {
    stores_.erase(identifier);
    if (memory_ && memory_->stringValue(kLastMapStoreKey) == identifier.toString()) memory_->remove(kLastMapStoreKey);
    const auto folder = GtkWebsiteDataStore::folder(identifier);
    // A store's caches can be large: the folder goes off the main thread.
    startThread("web-data-remove", [folder, completion = std::move(completion)]() mutable {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        const std::string message = error ? error.message() : std::string();
        Scheduler::main().post([completion = std::move(completion), message] {
            if (completion) completion(message);
        });
    }).detach();
}

void GtkWebViewPlatform::compileContentRuleList(
    const std::string& identifier, const std::string& json,
    std::function<void(std::shared_ptr<ContentRuleList>, std::string)> completion) {
    struct Call {
        std::string identifier;
        std::function<void(std::shared_ptr<ContentRuleList>, std::string)> done;
    };
    auto* call = new Call{identifier, std::move(completion)};
    GBytes* source = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(
        filterStore_, identifier.c_str(), source, nullptr,
        +[](GObject* store, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (!filter) {
                const std::string message = error && error->message ? error->message : "unknown error";
                if (error) g_error_free(error);
                logLine("⚠️ Content rules '" + call->identifier + "' did not compile: " + message);
                if (call->done) call->done(nullptr, message);
                return;
            }
            if (call->done) call->done(std::make_shared<GtkContentRuleList>(call->identifier, filter), "");
        },
        call);
    g_bytes_unref(source);
}

}  // namespace ombrel::platform::gtk
