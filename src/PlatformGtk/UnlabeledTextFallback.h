#pragma once

#include <string>
#include <string_view>

#include <gio/gio.h>

typedef struct _WebKitWebView WebKitWebView;

namespace ombrel::platform::gtk {

/// Reads again as Western text (windows-1252) a page that names no character set and
/// turned out not to be UTF-8, the set the view reads such pages in first
/// (`platform::unlabeled_text`). The engine keeps the set it was told for the view's
/// later pages: a later page read as Western text that is no such page (nor one naming
/// a Western set) is read again as it says. What set a page was read in is asked of
/// the document in the program's script world; a page is read again at most once in a
/// row. Follows one view for its life; a page's bytes are asked for only when its type
/// names no set.
class UnlabeledTextFallback {
public:
    explicit UnlabeledTextFallback(WebKitWebView* view);
    ~UnlabeledTextFallback();
    UnlabeledTextFallback(const UnlabeledTextFallback&) = delete;
    UnlabeledTextFallback& operator=(const UnlabeledTextFallback&) = delete;

private:
    struct Page;
    static void loadChanged(WebKitWebView* view, int event, gpointer data);
    static void bytesArrived(GObject* resource, GAsyncResult* result, gpointer data);
    static void characterSetArrived(GObject* view, GAsyncResult* result, gpointer data);
    void pageLoaded();
    void askCharacterSet(Page* page);
    void decide(const Page& page, const std::string& characterSet);
    /// Tells the engine to read the page on show (and those after it) as Western text, or
    /// as each page says; the engine reads the page again.
    void tell(bool western);

    WebKitWebView* view_;
    GCancellable* cancellable_ = nullptr;
    gulong handler_ = 0;
    /// The page last read again (not read again twice in a row).
    std::string toldFor_;
};

}  // namespace ombrel::platform::gtk
