#include "Platform/FileLauncher.h"

#include "Platform/Log.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string>
#include <string_view>

namespace ombrel::platform {

namespace {

/// Names that a desktop, a shell or an interpreter may run when "opened".
constexpr std::array<std::string_view, 24> kRunnableExtensions = {
    ".desktop", ".sh", ".bash", ".zsh", ".csh", ".ksh", ".run", ".bin", ".appimage", ".exe", ".msi", ".bat",
    ".cmd", ".com", ".jar", ".py", ".pl", ".rb", ".command", ".elf", ".so", ".deb", ".rpm", ".flatpakref"};

// Compared through `g_content_type_is_a`, so a detected type that is a subtype of one of these
// counts too.
constexpr std::array<const char*, 12> kRunnableTypes = {
    "application/x-executable", "application/x-sharedlib", "application/x-desktop", "application/x-shellscript",
    "application/x-ms-dos-executable", "application/x-msdownload", "application/vnd.appimage",
    "application/x-java-archive", "text/x-python", "application/x-perl", "application/x-ruby",
    "application/x-pie-executable"};

class LoggingLauncher final : public FileLauncher {
public:
    void open(const std::filesystem::path&) override { logLine("📥 No desktop launcher to open a file"); }
    void reveal(const std::filesystem::path&) override { logLine("📥 No desktop launcher to show a file"); }
};

// Not owned: whoever installs a launcher keeps it alive for as long as `shared` may return it.
FileLauncher* installed = nullptr;

}  // namespace

// Goes from cheap to costly: file status, then the name, then the content. One sign is enough to
// answer true. A path whose status cannot be read is still judged by its name.
bool FileLauncher::couldRun(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!error && std::filesystem::exists(status)) {
        // A folder, device or pipe counts as runnable, so it is revealed and the read below does
        // not touch it. `status` follows symbolic links, so a link is judged by its target.
        if (!std::filesystem::is_regular_file(status)) return true;
        using std::filesystem::perms;
        if ((status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
            return true;
    }
    std::string extension = file.extension().string();
    // Lower-cased to match the table: "Setup.SH" gives ".sh". The `unsigned char` parameter
    // matters because `tolower` is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(kRunnableExtensions.begin(), kRunnableExtensions.end(), extension) != kRunnableExtensions.end())
        return true;
    std::string head(4096, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read: a 10-byte script leaves 10 bytes, and a file that cannot be
    // opened leaves none.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // `rfind(x, 0) == 0` tests for a prefix. The ELF literal is split because "E" would otherwise
    // be read as another hex digit of the escape.
    if (head.rfind("#!", 0) == 0 || head.rfind("\x7f" "ELF", 0) == 0 || head.rfind("MZ", 0) == 0) return true;
    gboolean uncertain = FALSE;
    char* type = g_content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(head.data()),
                                      head.size(), &uncertain);
    bool runnable = false;
    for (const char* kind : kRunnableTypes)
        if (type && g_content_type_is_a(type, kind)) runnable = true;
    g_free(type);
    return runnable;
}

void FileLauncher::openWithoutRunning(const std::filesystem::path& file) {
    if (couldRun(file)) {
        logLine("📥 Showing a program or script in the file manager instead of running it");
        reveal(file);
        return;
    }
    open(file);
}

FileLauncher& FileLauncher::shared() {
    static LoggingLauncher fallback;
    return installed ? *installed : fallback;
}

// Passing null brings the logging fallback back.
void FileLauncher::setShared(FileLauncher* launcher) { installed = launcher; }

}  // namespace ombrel::platform
