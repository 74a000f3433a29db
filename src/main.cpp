#include "App/Gtk/OmbrelApp.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Scheduler.h"

int main(int argc, char* argv[]) {
    ombrel::platform::GlibScheduler scheduler;
    ombrel::platform::Scheduler::setMain(&scheduler);

    int status = 0;
    {
        auto app = ombrel::app::OmbrelApp::create();
        app->registerAndCheckInstance();
        status = app->run(argc, argv);
        if (status == 0) status = app->exitStatus();
    }
    ombrel::platform::Scheduler::setMain(nullptr);
    return status;
}
