/*
 * Looks up and sets the desktop's default applications through GIO, behind an interface that tests
 * can replace. The base class turns a scheme content type into a scheme and calls the scheme
 * methods; the GIO class goes the other way and does its work in the type methods. It must
 * therefore keep overriding both type methods, or the two directions would call each other without
 * end.
 */
#include "Platform/DefaultBrowserRegistry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string_view>

namespace ombrel::platform {

namespace {
// Not owned: whoever installs a registry keeps it alive until it is replaced or reset to nullptr.
DefaultBrowserRegistry* testingRegistry = nullptr;
}

DefaultBrowserRegistry& DefaultBrowserRegistry::standard() {
    static GioDefaultBrowserRegistry gio;
    return testingRegistry ? *testingRegistry : gio;
}

void DefaultBrowserRegistry::setStandardForTesting(DefaultBrowserRegistry* registry) { testingRegistry = registry; }

namespace {
constexpr std::string_view kSchemeTypePrefix = "x-scheme-handler/";

// "x-scheme-handler/https" gives "https"; "text/html" gives no value, which the base class reports
// as no handler or a refusal.
std::optional<std::string> schemeOfType(const std::string& contentType) {
    if (contentType.compare(0, kSchemeTypePrefix.size(), kSchemeTypePrefix) != 0) return std::nullopt;
    return contentType.substr(kSchemeTypePrefix.size());
}
}  // namespace

std::optional<std::string> DefaultBrowserRegistry::defaultHandlerForType(const std::string& contentType) const {
    const auto scheme = schemeOfType(contentType);
    return scheme ? defaultHandlerForScheme(*scheme) : std::nullopt;
}

bool DefaultBrowserRegistry::setDefaultHandlerForType(const std::string& contentType, const std::string& desktopId) {
    const auto scheme = schemeOfType(contentType);
    return scheme && setDefaultHandlerForScheme(*scheme, desktopId);
}

std::optional<std::string> GioDefaultBrowserRegistry::defaultHandlerForScheme(const std::string& scheme) const {
    return defaultHandlerForType(std::string(kSchemeTypePrefix) + scheme);
}

bool GioDefaultBrowserRegistry::setDefaultHandlerForScheme(const std::string& scheme, const std::string& desktopId) {
    return setDefaultHandlerForType(std::string(kSchemeTypePrefix) + scheme, desktopId);
}

std::optional<std::string> GioDefaultBrowserRegistry::defaultHandlerForType(const std::string& contentType) const {
    GAppInfo* info = g_app_info_get_default_for_type(contentType.c_str(), FALSE);
    if (!info) return std::nullopt;
    std::optional<std::string> id;
    // The id belongs to `info`, so it is copied before the reference is released; an application
    // may also have none.
    if (const char* text = g_app_info_get_id(info)) id = text;
    g_object_unref(info);
    return id;
}

bool GioDefaultBrowserRegistry::setDefaultHandlerForType(const std::string& contentType, const std::string& desktopId) {
    GList* all = g_app_info_get_all();
    GAppInfo* match = nullptr;
    for (GList* item = all; item; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* id = g_app_info_get_id(info);
        // The extra reference keeps the match alive when the list and its own references are freed
        // below. Testing `match` first means only one such reference is taken.
        if (!match && id && desktopId == id) match = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    if (!match) return false;
    GError* error = nullptr;
    const bool ok = g_app_info_set_as_default_for_type(match, contentType.c_str(), &error);
    // The reason for a refusal is dropped; callers learn only that it failed.
    if (error) g_error_free(error);
    g_object_unref(match);
    return ok;
}

bool GioDefaultBrowserRegistry::knowsApplication(const std::string& desktopId) const {
    GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

}  // namespace ombrel::platform
