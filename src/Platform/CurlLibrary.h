#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::platform {

/// The network library (libcurl), opened at run time instead of by the dynamic linker
/// at the program's start: it brings a dozen libraries of its own (TLS, LDAP, SSH,
/// RTMP) that the first window does not need. `HttpClient` opens it on its worker
/// thread when the first transfer (or `HttpClient::prepare`) asks for it.
///
/// Holds the entry points the client uses, resolved from one opened library. A
/// library once opened stays open for the life of the process (libcurl's global
/// state cannot be torn down safely while other code may still hold handles).
struct CurlLibrary {
    CURL* (*easy_init)() = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLM* (*multi_init)() = nullptr;
    CURLMcode (*multi_add_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*) = nullptr;
    CURLMcode (*multi_perform)(CURLM*, int*) = nullptr;
    CURLMsg* (*multi_info_read)(CURLM*, int*) = nullptr;
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*) = nullptr;
    CURLMcode (*multi_wakeup)(CURLM*) = nullptr;
    CURLMcode (*multi_cleanup)(CURLM*) = nullptr;
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...) = nullptr;

    /// The outcome of opening the library: the entry points, or why there are none.
    struct Loaded {
        std::shared_ptr<const CurlLibrary> library;
        std::string error;
    };

    /// The file names tried, in order: the build's own flavour first, then the
    /// other one Debian-based systems ship with the same interface.
    static const std::vector<std::string>& standardNames();

    /// Opens the first of `names` that loads and has every entry point, and runs
    /// libcurl's global set-up once. On failure the error names each file tried and
    /// why it was refused. Blocking; call it off the main thread.
    static Loaded load(const std::vector<std::string>& names);

    /// The process-wide library from `standardNames`, opened on the first call;
    /// later calls return the same outcome. Thread-safe.
    static const Loaded& shared();
};

}  // namespace ombrel::platform
