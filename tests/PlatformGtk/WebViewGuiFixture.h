#pragma once

#include "Platform/DataFolders.h"
#include "PlatformGtk/DownloadableWebView.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "PlatformGtk/WebViewHostWidget.h"
#include "Platform/JavaScriptResult.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewParkingLot.h"
#include "Views/WebViewParkingLotInstaller.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <glib.h>
#include <gtkmm/init.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

namespace ombrel::test {

/// Real WebKitGTK views in a real window (under Xvfb), with their data under a
/// temporary application-support folder and the parking lot's host installed.
class WebViewGuiTest : public GtkDisplayTest {
protected:
    void SetUp() override {
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::Scheduler::setMain(&scheduler);
        webPlatform = std::make_shared<platform::gtk::GtkWebViewPlatform>();
        factory.setPlatform(webPlatform);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 800, 600);
        gtk_window_set_child(window, gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        gtk_window_present(window);
        installParkingLot(window);
    }

    void TearDown() override {
        views.clear();
        gtk_window_destroy(window);
        drainMainLoop();
        platform::Scheduler::setMain(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }

    /// A factory-made view in the given store (none: the shared configuration's).
    std::shared_ptr<platform::gtk::DownloadableWebView> makeView(std::shared_ptr<platform::WebsiteDataStore> store = nullptr) {
        auto view = std::dynamic_pointer_cast<platform::gtk::DownloadableWebView>(factory.makeWebView(std::move(store)));
        views.push_back(view);
        return view;
    }

    /// The window's content box, under the parking lot's overlay.
    GtkBox* contentBox() {
        GtkWidget* content = gtk_window_get_child(window);
        if (GTK_IS_OVERLAY(content)) content = gtk_overlay_get_child(GTK_OVERLAY(content));
        return GTK_BOX(content);
    }

    /// Puts the view in the window's content box (out of the parking lot), filling it.
    void showInWindow(platform::gtk::DownloadableWebView& view) {
        view.removeFromHost();
        gtk_box_append(contentBox(), view.widget());
        gtk_widget_set_vexpand(view.widget(), TRUE);
    }

    /// Loads and waits for the load to end.
    bool loadAndWait(platform::WebView& view, const std::string& url) {
        view.load(*Url::parse(url));
        return runUntil([&] { return !view.isLoading() && view.url() && view.url()->absoluteString() == url; }) &&
               runUntil([&] { return !view.isLoading(); });
    }

    /// Runs a script and waits for its answer.
    nlohmann::json evaluate(platform::WebView& view, const std::string& script) {
        std::optional<platform::JavaScriptResult> result;
        view.evaluateJavaScript(script, [&](platform::JavaScriptResult r) { result = std::move(r); });
        runUntil([&] { return result.has_value(); });
        if (!result || !result->ok()) return nlohmann::json("error: " + (result ? *result->error : "timeout"));
        return result->value;
    }

    TempDir dir;
    std::shared_ptr<platform::gtk::GtkWebViewPlatform> webPlatform;
    WebViewFactory factory;
    GtkWindow* window = nullptr;
    std::vector<std::shared_ptr<platform::gtk::DownloadableWebView>> views;
};

}  // namespace ombrel::test
