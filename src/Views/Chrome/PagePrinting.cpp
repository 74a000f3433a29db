/*
 * Shows GTK's print dialog for a WebKitGTK view and returns at once. The rest happens in the
 * response handler, which passes the chosen settings and page setup to a WebKit print operation
 * and then destroys the dialog. Only a weak reference to the view is held in between.
 */
#include "Views/Chrome/PagePrinting.h"

#include "PlatformGtk/DownloadableWebView.h"
#include "Platform/Log.h"

#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

namespace ombrel::page_printing {

void printPage(const platform::WebViewPtr& webView, Gtk::Window& window) {
    auto view = std::dynamic_pointer_cast<platform::gtk::DownloadableWebView>(webView);
    if (!view) return;
    GtkWidget* dialog = gtk_print_unix_dialog_new("Print", window.gobj());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), TRUE);
    // The page is printed only if the view is still there when the user answers.
    auto* weak = new platform::WeakWebViewPtr(view);
    // The closure owns the heap-allocated weak pointer: its destroy notify deletes it when the
    // dialog's handlers go, whether or not the user answered.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
            auto* weak = static_cast<platform::WeakWebViewPtr*>(data);
            auto view = std::dynamic_pointer_cast<platform::gtk::DownloadableWebView>(weak->lock());
            // Cancelling, closing the dialog or losing the view meanwhile skips the printing, but
            // the dialog is still destroyed below.
            if (response == GTK_RESPONSE_OK && view) {
                auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
                WebKitPrintOperation* operation = webkit_print_operation_new(view->webKitView());
                GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);
                webkit_print_operation_set_print_settings(operation, settings);
                // The settings came with a reference of their own, which is dropped here; the page
                // setup passed next is only borrowed and must not be released.
                g_object_unref(settings);
                webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(chooser));
                // WebKit emits "finished" after "failed" too, so this handler only logs and leaves
                // the release to the other one.
                g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                                     platform::logLine(std::string("❌ Print failed: ") + (error ? error->message : ""));
                                 }),
                                 nullptr);
                // The operation keeps itself until printing finishes.
                g_signal_connect(operation, "finished",
                                 G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { g_object_unref(op); }), nullptr);
                webkit_print_operation_print(operation);
            }
            gtk_window_destroy(GTK_WINDOW(dialog));
        }),
        weak, +[](gpointer data, GClosure*) { delete static_cast<platform::WeakWebViewPtr*>(data); },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace ombrel::page_printing
