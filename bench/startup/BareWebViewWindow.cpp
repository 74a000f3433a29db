// The floor of the start-up benchmark: a bare GTK 4 window holding one WebKitGTK
// view that loads the address given on the command line. It logs one line when the
// view has finished its first load and the window has painted a frame after that,
// the same moment the browser logs as its first painted page.
//
// The memory benchmark also takes from it the floor of showing a page again: on
// each line on its standard input the window puts a new view (a new web process, as a page whose view was
// released gets) in place of the old one, loads the same address and, once loaded,
// scrolls it 1500 pixels down, as the browser puts a page back where it was. A line
// "load ADDRESS" instead loads ADDRESS in the view it has and logs "Loaded: ADDRESS" once
// it has (the floor of the growth per load).

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct State {
    std::string address;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
    bool reported = false;
    WebKitWebView* reportingView = nullptr;  // the view that logs each load it finishes
    std::string pending;  // standard input not yet read as whole lines
    gulong paintHandler = 0;
    GdkFrameClock* clock = nullptr;
};

void onAfterPaint(GdkFrameClock* clock, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->loaded || state->reported) return;
    state->reported = true;
    std::fprintf(stderr, "🎨 First page painted: %s\n", state->address.c_str());
    std::fflush(stderr);
    g_signal_handler_disconnect(clock, state->paintHandler);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (event != WEBKIT_LOAD_FINISHED || state->loaded) return;
    state->loaded = true;
    // The next frame of the window is the first one that holds the page.
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

void onLoadLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::fprintf(stderr, "Loaded: %s\n", uri ? uri : "");
    std::fflush(stderr);
}

void onAgainLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    webkit_web_view_evaluate_javascript(view, "window.scrollTo(0, 1500)", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void showAgain(State* state) {
    state->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_signal_connect(state->view, "load-changed", G_CALLBACK(onAgainLoadChanged), state);
    gtk_window_set_child(state->window, GTK_WIDGET(state->view));  // the old view goes, with its process
    webkit_web_view_load_uri(state->view, state->address.c_str());
}

void loadInPlace(State* state, const std::string& address) {
    if (state->reportingView != state->view) {
        g_signal_connect(state->view, "load-changed", G_CALLBACK(onLoadLoadChanged), state);
        state->reportingView = state->view;
    }
    webkit_web_view_load_uri(state->view, address.c_str());
}

gboolean onStandardInput(gint fd, GIOCondition, gpointer data) {
    auto* state = static_cast<State*>(data);
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return G_SOURCE_REMOVE;  // standard input closed
    state->pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = state->pending.find('\n')) != std::string::npos;) {
        const std::string line = state->pending.substr(0, end);
        state->pending.erase(0, end + 1);
        if (!state->window) continue;
        constexpr std::string_view kLoad = "load ";
        if (line.compare(0, kLoad.size(), kLoad) == 0)
            loadInPlace(state, line.substr(kLoad.size()));
        else
            showAgain(state);
    }
    return G_SOURCE_CONTINUE;
}

void onMap(GtkWidget* window, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->clock = gtk_widget_get_frame_clock(window);
    state->paintHandler = g_signal_connect(state->clock, "after-paint", G_CALLBACK(onAfterPaint), state);
}

void onActivate(GtkApplication* app, gpointer data) {
    auto* state = static_cast<State*>(data);
    GtkWidget* window = gtk_application_window_new(app);
    state->window = GTK_WINDOW(window);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    state->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(state->view));
    g_signal_connect(state->view, "load-changed", G_CALLBACK(onLoadChanged), state);
    g_signal_connect_after(window, "map", G_CALLBACK(onMap), state);
    webkit_web_view_load_uri(state->view, state->address.c_str());
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char* argv[]) {
    State state;
    state.address = argc > 1 ? argv[1] : "about:blank";
    GtkApplication* app = gtk_application_new("app.ombrel.BareWebViewWindow", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(onActivate), &state);
    // Not a signal: the engine's script threads take SIGUSR1 for themselves.
    g_unix_fd_add(STDIN_FILENO, G_IO_IN, onStandardInput, &state);
    char* arguments[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, arguments);
    g_object_unref(app);
    return status;
}
