/*
 * Carries the signals of one WebKit download to a weakly held delegate. A follower made by `start`
 * owns itself through `self_`, and its constructor connects the signals. The engine first asks for
 * a destination, which the delegate may give later, then reports progress. Success and failure
 * both close with "finished", where `end` gives up the self-reference.
 */
#include "PlatformGtk/GtkWebViewDownload.h"

#include "Platform/DataFolders.h"

#include <webkit/webkit.h>

#include <cstdint>

namespace ombrel::platform::gtk {

struct GtkWebViewDownload::Signals {
    static GtkWebViewDownload* self(gpointer data) { return static_cast<GtkWebViewDownload*>(data); }

    // Returning TRUE tells the engine that the destination is being handled, so the download waits
    // until one is set or it is cancelled. With no delegate left nobody could answer, hence the
    // cancel.
    static gboolean decideDestination(WebKitDownload* download, char* suggested, gpointer data) {
        auto* me = self(data);
        auto delegate = me->delegate_.lock();
        if (!delegate) {
            webkit_download_cancel(download);
            return TRUE;
        }
        std::weak_ptr<GtkWebViewDownload> weak = me->shared_from_this();
        // The answer may come after the follower is gone. The weak pointer detects that, and this
        // reference keeps the raw `download` pointer valid until then. The callback gives the
        // reference back, so the delegate must call it exactly once.
        g_object_ref(download);
        delegate->decideDestination(*me, suggested ? suggested : "download",
                                    [weak, download](std::optional<std::filesystem::path> destination) {
                                        if (!weak.expired()) {
                                            if (destination) {
                                                // The delegate reserved this file for the download alone.
                                                webkit_download_set_allow_overwrite(download, TRUE);
                                                webkit_download_set_destination(download, destination->c_str());
                                            }
                                            else
                                                webkit_download_cancel(download);
                                        }
                                        g_object_unref(download);
                                    });
        return TRUE;
    }

    static void progress(GObject* download, GParamSpec*, gpointer data) {
        auto* me = self(data);
        if (auto delegate = me->delegate_.lock())
            delegate->downloadProgressed(*me, webkit_download_get_estimated_progress(WEBKIT_DOWNLOAD(download)));
    }

    static void finished(WebKitDownload* download, gpointer data) {
        auto* me = self(data);
        // The engine writes the file as the program's own (owner only); a download is the
        // user's, in a folder of the user's, and reads as their other files do.
        if (const char* destination = webkit_download_get_destination(download); destination && *destination)
            giveUsersFileMode(destination);
        if (auto delegate = me->delegate_.lock()) delegate->downloadFinished(*me);
        me->end();
    }

    static void failed(WebKitDownload*, GError* error, gpointer data) {
        auto* me = self(data);
        // The last field tells a cancelled download from a real error, so the delegate can treat
        // them differently.
        WebViewError failure{g_quark_to_string(error->domain), error->code, error->message ? error->message : "",
                             me->url_, g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) != 0};
        if (auto delegate = me->delegate_.lock()) delegate->downloadFailed(*me, failure);
        // "finished" follows "failed"; the end comes there.
    }
};

// The self-reference can only be set once a shared pointer exists, so followers that must outlive
// their caller are made here and not by the constructor alone. A null download is ignored.
void GtkWebViewDownload::start(WebKitDownload* download, const Url& url, std::weak_ptr<WebViewDownloadDelegate> delegate,
                               std::weak_ptr<WebView> webView) {
    if (!download) return;
    auto follower = std::make_shared<GtkWebViewDownload>(download, url, std::move(delegate), std::move(webView));
    follower->self_ = follower;
}

// Takes a reference of its own, so `download_` stays valid until the destructor. The handlers get
// a raw `this`, and the data entry is the mark `isFollowed` looks for.
GtkWebViewDownload::GtkWebViewDownload(WebKitDownload* download, Url url, std::weak_ptr<WebViewDownloadDelegate> delegate,
                                       std::weak_ptr<WebView> webView)
    : download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
      url_(std::move(url)),
      delegate_(std::move(delegate)),
      webView_(std::move(webView)) {
    g_object_set_data(G_OBJECT(download_), "ombrel-followed", this);
    g_signal_connect(download_, "decide-destination", G_CALLBACK(Signals::decideDestination), this);
    g_signal_connect(download_, "notify::estimated-progress", G_CALLBACK(Signals::progress), this);
    g_signal_connect(download_, "finished", G_CALLBACK(Signals::finished), this);
    g_signal_connect(download_, "failed", G_CALLBACK(Signals::failed), this);
}

bool GtkWebViewDownload::isFollowed(WebKitDownload* download) {
    return g_object_get_data(G_OBJECT(download), "ombrel-followed") != nullptr;
}

// The engine may keep the download longer than this object lives. The mark and the handlers both
// hold a raw `this`, so they go before the reference does.
GtkWebViewDownload::~GtkWebViewDownload() {
    g_object_set_data(G_OBJECT(download_), "ombrel-followed", nullptr);
    g_signal_handlers_disconnect_by_data(download_, this);
    g_object_unref(download_);
}

// The engine reports a cancel through "failed" and then "finished", so nothing is released here.
void GtkWebViewDownload::cancel() { webkit_download_cancel(download_); }

std::int64_t GtkWebViewDownload::receivedBytes() const {
    return static_cast<std::int64_t>(webkit_download_get_received_data_length(download_));
}

// 0 stands for unknown: no response yet, or a length above INT64_MAX, which the cast would turn
// negative.
std::int64_t GtkWebViewDownload::expectedBytes() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    if (!response) return 0;
    const auto length = webkit_uri_response_get_content_length(response);
    return length > static_cast<guint64>(INT64_MAX) ? 0 : static_cast<std::int64_t>(length);
}

void GtkWebViewDownload::end() {
    // Released on the next turn: the engine is still inside this download's signal.
    auto keep = std::move(self_);
    // The move empties `self_`, so a second call stops here and the release is queued once.
    if (!keep) return;
    // The idle source carries a heap copy of the shared pointer. Deleting it destroys the follower
    // unless someone still holds a pointer from `retained`.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
            delete static_cast<std::shared_ptr<GtkWebViewDownload>*>(data);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<GtkWebViewDownload>(std::move(keep)), nullptr);
}

}  // namespace ombrel::platform::gtk
