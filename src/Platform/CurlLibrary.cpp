/*
 * Opens libcurl at run time and fills a table of function pointers for the network client. A
 * candidate file passes through three gates in order: its symbols, its version and its global
 * set-up; only then is a table handed out. The library's handle is not kept in the table, so
 * dropping the last shared_ptr frees the pointers' storage and leaves the library open. The
 * process-wide outcome is decided once, whether it is a success or a failure.
 */
#include "Platform/CurlLibrary.h"

#include "Platform/Log.h"
#include "Platform/RuntimeLibrary.h"

#include <cstdio>
#include <mutex>

namespace ombrel::platform {

namespace {

/// The oldest libcurl with every option the client sets (CURLOPT_PROTOCOLS_STR).
constexpr unsigned kOldestCurlVersion = 0x075500;  // 7.85.0

// libcurl packs its version one byte to a part, so 0x080501 reads as 8.5.1. The major number sits
// highest, which lets versions be compared as plain integers.
std::string curlVersionText(unsigned number) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u", (number >> 16) & 0xff, (number >> 8) & 0xff, number & 0xff);
    return text;
}

/// Opens one file; returns the library or sets `why`.
std::shared_ptr<const CurlLibrary> openCurlFile(const std::string& name, std::string& why) {
    void* handle = openLibraryFile(name, why);
    if (!handle) return nullptr;
    auto library = std::make_shared<CurlLibrary>();
    // These two are needed only while opening, so they stay local and out of the table.
    CURLcode (*globalInit)(long) = nullptr;
    curl_version_info_data* (*versionInfo)(CURLversion) = nullptr;
    std::string missing;
    bool complete = true;
    // The &= does not short-circuit: the remaining lookups run after one has failed. A function
    // added to the struct needs its line here, or its pointer stays null in a library reported as
    // complete.
    complete &= resolveLibrarySymbol(handle, "curl_global_init", globalInit, missing);
    complete &= resolveLibrarySymbol(handle, "curl_version_info", versionInfo, missing);
    complete &= resolveLibrarySymbol(handle, "curl_easy_init", library->easy_init, missing);
    complete &= resolveLibrarySymbol(handle, "curl_easy_cleanup", library->easy_cleanup, missing);
    complete &= resolveLibrarySymbol(handle, "curl_easy_setopt", library->easy_setopt, missing);
    complete &= resolveLibrarySymbol(handle, "curl_easy_getinfo", library->easy_getinfo, missing);
    complete &= resolveLibrarySymbol(handle, "curl_easy_strerror", library->easy_strerror, missing);
    complete &= resolveLibrarySymbol(handle, "curl_slist_append", library->slist_append, missing);
    complete &= resolveLibrarySymbol(handle, "curl_slist_free_all", library->slist_free_all, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_init", library->multi_init, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_add_handle", library->multi_add_handle, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_remove_handle", library->multi_remove_handle, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_perform", library->multi_perform, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_info_read", library->multi_info_read, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_poll", library->multi_poll, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_wakeup", library->multi_wakeup, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_cleanup", library->multi_cleanup, missing);
    complete &= resolveLibrarySymbol(handle, "curl_multi_setopt", library->multi_setopt, missing);
    // Must come before the version check, which calls through a pointer that is null when its
    // symbol was not found.
    if (!complete) return refuseLibraryFile(handle, "lacks " + missing, why);
    const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
    // Missing version information is treated as too old and reported as 0.0.0.
    if (!info || info->version_num < kOldestCurlVersion)
        return refuseLibraryFile(handle,
                                 "is version " + curlVersionText(info ? info->version_num : 0) + ", " +
                                     curlVersionText(kOldestCurlVersion) + " or later is needed",
                                 why);
    // Global set-up comes last, so a file refused for its symbols or its version has not been
    // initialised.
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        why = "could not be set up (error " + std::to_string(static_cast<int>(code)) + ")";
        return nullptr;  // stays open: a failed global set-up may have left state behind
    }
    return library;
}

}  // namespace

const std::vector<std::string>& CurlLibrary::standardNames() {
    static const std::vector<std::string> names{"libcurl.so.4", "libcurl-gnutls.so.4"};
    return names;
}

CurlLibrary::Loaded CurlLibrary::load(const std::vector<std::string>& names) {
    return loadFirstLibrary<Loaded>(names, "The network library (libcurl)", openCurlFile);
}

const CurlLibrary::Loaded& CurlLibrary::shared() {
    static Loaded loaded;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the outcome is stored, so the
    // reference returned below is read only after it is final. A failure is kept as well: later
    // calls do not try again, and the result is logged once.
    std::call_once(once, [] {
        loaded = load(standardNames());
        if (loaded.library) logLine("🌐 Network library loaded");
        else logLine("❌ " + loaded.error);
    });
    return loaded;
}

}  // namespace ombrel::platform
