#include "Views/App/OmbrelApp.h"
#include "App/IncomingLinks.h"
#include "Platform/DataFolders.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/WindowRenderer.h"
#include "Platform/Scheduler.h"

#include <glib.h>

#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Before anything writes a file or starts a thread or process: the profile is the user's only.
    ombrel::platform::keepNewFilesOwnerOnly();
    // Before the toolkit starts and before any thread: the toolkit reads it as it opens the display.
    ombrel::platform::gtk::prepareWindowRenderer();
    ombrel::platform::GlibScheduler scheduler;
    ombrel::platform::Scheduler::setMain(&scheduler);
    ombrel::platform::DataFolders::prepareOwnerOnly();

    // Arguments that are not UTF-8 would not survive the hand-over to a running
    // instance: they go on as URIs that name the same bytes.
    char* cwd = g_get_current_dir();
    const std::string currentDirectory = cwd;
    g_free(cwd);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(i == 0 ? std::string(argv[i])
                                   : ombrel::app::commandLineArgumentForOpening(argv[i], currentDirectory));
    std::vector<char*> handedOn;
    for (auto& argument : arguments) handedOn.push_back(argument.data());
    handedOn.push_back(nullptr);

    int status = 0;
    {
        auto app = ombrel::app::OmbrelApp::create();
        app->registerAndCheckInstance();
        status = app->run(argc, handedOn.data());
        if (status == 0) status = app->exitStatus();
    }
    ombrel::platform::Scheduler::setMain(nullptr);
    return status;
}
