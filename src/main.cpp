#include "App/Gtk/PlaceholderWindow.h"
#include "Platform/AppIdentity.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Scheduler.h"

#include <gtkmm.h>

#include <memory>
#include <string>

int main(int argc, char* argv[]) {
    ombrel::platform::GlibScheduler scheduler;
    ombrel::platform::Scheduler::setMain(&scheduler);

    auto app = Gtk::Application::create(ombrel::platform::kApplicationId, Gio::Application::Flags::HANDLES_OPEN);
    std::unique_ptr<ombrel::app::PlaceholderWindow> window;

    auto showWindow = [&](const std::string& url) {
        if (!window) {
            window = std::make_unique<ombrel::app::PlaceholderWindow>(url);
            app->add_window(*window);
        } else if (!url.empty()) {
            window->webView().loadUrl(url);
        }
        window->present();
    };
    app->signal_activate().connect([&] { showWindow(""); });
    app->signal_open().connect([&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        showWindow(files.empty() ? std::string() : std::string(files.front()->get_uri()));
    });

    const int status = app->run(argc, argv);
    window.reset();
    ombrel::platform::Scheduler::setMain(nullptr);
    return status;
}
