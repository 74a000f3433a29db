// A 50 MB file a page makes itself, downloaded in a real web view on a display (run
// under Xvfb, `make bench` does): once as a blob the page hands to a link and lets go
// of at once, once as a data link of the same bytes in base64. Every turn of the main
// loop meanwhile is measured (the lateness of a 2 ms tick), until the file is whole in
// the download folder; printed beside the same measure taken over an idle loop, and
// against the 50 ms a turn may take.

#include "DisplayBench.h"
#include "FrameSpread.h"
#include "Platform/DataFolders.h"
#include "Platform/JavaScriptResult.h"
#include "PlatformGtk/DownloadableWebView.h"
#include "PlatformGtk/GtkWebViewPlatform.h"
#include "Services/Downloads/DownloadsManager.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ombrel::bench {
namespace {

constexpr double kLimitMs = 50.0;
constexpr std::uintmax_t kBytes = 50u * 1024u * 1024u;
constexpr guint kTickMs = 2;

// The page makes 50 MB of bytes (every value, repeated) and downloads them on `go(kind)`.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
function bytes() {
  var b = new Uint8Array(50 * 1024 * 1024);
  for (var i = 0; i < b.length; i++) b[i] = (i * 7) & 255;
  return b;
}
function go(kind) {
  var a = document.createElement('a');
  if (kind === 'blob') {
    var u = URL.createObjectURL(new Blob([bytes()], {type: 'application/octet-stream'}));
    a.href = u; a.download = 'blob.bin'; a.click(); URL.revokeObjectURL(u);
    return true;
  }
  var b = bytes(), chunks = [];
  for (var i = 0; i < b.length; i += 32768) chunks.push(String.fromCharCode.apply(null, b.subarray(i, i + 32768)));
  a.href = 'data:application/octet-stream;base64,' + btoa(chunks.join('')); a.download = 'data.bin';
  document.body.appendChild(a); a.click();
  return true;
}
</script></body></html>)HTML";

/// The lateness of every tick of the main loop while `until` is false, in milliseconds.
std::vector<double> turnsUntil(const std::function<bool()>& until, double seconds) {
    struct Clock {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::vector<double> late;
    } clock;
    const guint tick = g_timeout_add(
        kTickMs,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Clock*>(data);
            const auto now = std::chrono::steady_clock::now();
            c->late.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - c->last).count() - kTickMs));
            c->last = now;
            return G_SOURCE_CONTINUE;
        },
        &clock);
    runUntil(until, seconds);
    g_source_remove(tick);
    return clock.late;
}

void print(const char* what, const std::vector<double>& late, const Spread& floor) {
    const Spread s = spreadOf(late);
    std::printf("%-44s median %6.2f  p99 %6.2f  longest %6.2f ms  (idle loop: longest %.2f ms; limit %.0f ms)%s\n",
                what, s.median, s.p99, s.longest, floor.longest, kLimitMs, s.longest > kLimitMs ? "  OVER" : "");
}

int run() {
    const auto folder = std::filesystem::temp_directory_path() / ("ombrel-download-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    platform::DataFolders::overrideForTesting(folder / "support", folder / "config");
    auto webPlatform = std::make_shared<platform::gtk::GtkWebViewPlatform>();
    WebViewFactory factory;
    factory.setPlatform(webPlatform);
    auto registry = WebViewRegistry::createForTesting();
    BrowserWebViewDelegate::Environment env;
    env.registry = registry.get();
    env.factory = &factory;
    env.downloadFolder = [folder] { return folder / "Downloads"; };
    auto delegate = std::make_shared<BrowserWebViewDelegate>(std::move(env));
    delegate->install(factory);

    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 800, 600);
    gtk_window_present(window);
    auto view = std::dynamic_pointer_cast<platform::gtk::DownloadableWebView>(factory.makeWebView(nullptr));
    gtk_window_set_child(window, view->widget());
    view->loadHtml(kPage, Url::parse("http://download-bench.invalid/"));
    if (!runUntil([&] { return !view->isLoading() && view->url(); }, 30)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    const Spread floor = spreadOf(turnsUntil([] { return false; }, 2.0));
    int status = 0;
    for (const std::string kind : {"blob", "data"}) {
        const auto file = folder / "Downloads" / (kind + ".bin");
        view->evaluateJavaScript("go('" + kind + "')", [](platform::JavaScriptResult) {});
        const auto done = [&] {
            for (const auto& item : DownloadsManager::shared().items.get())
                if (item.filename == kind + ".bin" && item.state != DownloadItem::State::downloading) return true;
            return false;
        };
        const auto late = turnsUntil(done, 120);
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        bool right = false;
        if (!error && size == kBytes) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes(kBytes, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(kBytes));
            right = true;
            for (std::size_t i = 0; i < kBytes && right; i += 4093)
                right = static_cast<unsigned char>(bytes[i]) == ((i * 7) & 255);
        }
        if (!done() || !right) {
            std::fprintf(stderr, "the %s download did not complete with its bytes (%ju bytes)\n", kind.c_str(), error ? 0 : size);
            status = 1;
            continue;
        }
        print(("50 MB " + kind + " download, main-loop turns").c_str(), late, floor);
    }
    gtk_window_destroy(window);
    view.reset();
    delegate.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

}  // namespace
}  // namespace ombrel::bench

int main() { return ombrel::bench::runOnDisplay("ombrel-download-bench", ombrel::bench::run); }
