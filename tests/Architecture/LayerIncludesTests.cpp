// The floors of the code, checked on every include line of src/.
//
// From the bottom: Platform, Models (records, settings, the layout engines in
// Models/Layouts), Database, Services, Sharing (share files, links, publishing, the
// agent pages' store), MCP (the server, its tools and consent, the in-app agent's
// tools), ViewModels, App, and the GTK front end (Views, with the window's code in
// Views/App, main.cpp). A file may include its own floor and the floors below it, never one above; nothing outside the
// front end includes a front-end header. PlatformGtk is the front end's own platform
// layer: it knows GTK and WebKit but sits on Platform alone. The rest of the front end gets its
// data and services from the App floor (and the records' types), never from the view models,
// the services, the database, the sharing code or the MCP server.
//
// An outside library is reached only inside the layer that wraps it: SQLite in the
// Database; libcurl, OpenSSL, libsecret, libpsl, ICU and BLAS in the Platform; GLib and GIO
// in the Platform and the front end; GTK and WebKit in the front end.
//
// The build fences the floors too (each library's include path holds only its own
// folders and those below; the `floors.*` tests check each path); this test also sees
// what the include path cannot: the front end's own rules and outside libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Floor { platform = 0, models, database, services, sharing, mcp, viewModels, app, frontEnd };

struct Layer {
    Floor floor;
    bool frontEnd;  // GTK/WebKit code: only the front end may include it
    const char* name;
};

/// The layer of a path under src/ ("Models/Page.h"); the longest folder prefix wins.
Layer layerOf(const std::string& path) {
    struct Rule {
        const char* prefix;
        Layer layer;
    };
    static const Rule rules[] = {
        {"PlatformGtk/", {Floor::platform, true, "PlatformGtk"}},
        {"Platform/", {Floor::platform, false, "Platform"}},
        {"Models/", {Floor::models, false, "Models"}},
        {"Models/Layouts/", {Floor::models, false, "Models/Layouts"}},
        {"Database/", {Floor::database, false, "Database"}},
        {"Services/", {Floor::services, false, "Services"}},
        {"Sharing/", {Floor::sharing, false, "Sharing"}},
        {"MCP/", {Floor::mcp, false, "MCP"}},
        {"ViewModels/", {Floor::viewModels, false, "ViewModels"}},
        {"App/", {Floor::app, false, "App"}},
        {"Views/", {Floor::frontEnd, true, "Views"}},
    };
    for (const auto& rule : rules) {
        if (path.rfind(rule.prefix, 0) == 0) return rule.layer;
    }
    // main.cpp and anything new at the top of src/ belong to the front end.
    return {Floor::frontEnd, true, "the program"};
}

/// Which layers may include an outside library's header; none for headers of the
/// standard library, the OS and the libraries every layer shares (JSON, sigc++).
struct OutsideLibrary {
    const char* prefix;
    const char* name;
    bool (*allowed)(const std::string& path);
};

bool inDatabase(const std::string& path) { return path.rfind("Database/", 0) == 0; }
bool inPlatform(const std::string& path) { return path.rfind("Platform/", 0) == 0 && !layerOf(path).frontEnd; }
bool inPlatformOrFrontEnd(const std::string& path) { return inPlatform(path) || layerOf(path).frontEnd; }
bool inFrontEnd(const std::string& path) { return layerOf(path).frontEnd; }

const std::vector<OutsideLibrary>& outsideLibraries() {
    static const std::vector<OutsideLibrary> libraries = {
        {"sqlite3.h", "SQLite", inDatabase},
        {"curl/", "libcurl", inPlatform},
        {"openssl/", "OpenSSL", inPlatform},
        {"libsecret/", "libsecret", inPlatform},
        {"libpsl.h", "libpsl", inPlatform},
        {"unicode/", "ICU", inPlatform},
        {"cblas.h", "BLAS", inPlatform},
        {"zip.h", "libzip", inPlatform},
        {"geoclue.h", "GeoClue", inPlatform},
        {"plist/", "libplist", inPlatform},
        {"lz4", "liblz4", inPlatform},
        {"cld2/", "CLD2", inPlatform},
        {"cmark", "cmark-gfm", inPlatform},
        {"glib.h", "GLib", inPlatformOrFrontEnd},
        {"glib/", "GLib", inPlatformOrFrontEnd},
        {"glib-object.h", "GLib", inPlatformOrFrontEnd},
        {"gio/", "GIO", inPlatformOrFrontEnd},
        {"glibmm", "glibmm", inPlatformOrFrontEnd},
        {"giomm", "giomm", inPlatformOrFrontEnd},
        {"gtk", "GTK", inFrontEnd},  // gtk/, gtkmm.h, gtkmm/
        {"gdk", "GTK", inFrontEnd},  // gdk/, gdkmm/
        {"webkit", "WebKitGTK", inFrontEnd},
        {"jsc/", "WebKitGTK", inFrontEnd},
        {"pango", "Pango", inFrontEnd},
        {"cairo", "Cairo", inFrontEnd},
        {"graphene", "Graphene", inFrontEnd},
    };
    return libraries;
}

struct Include {
    std::string target;  // as written: "Models/Page.h" or <sqlite3.h>'s sqlite3.h
    bool angled;
    int line;
};

/// The include a line makes, if it is one: `#include "target"` or `#include <target>`,
/// with any blanks around the `#` and after `include`. (Read by hand: std::regex over every
/// line of the tree took seconds of the suite, more unoptimised under the sanitizers.)
std::optional<Include> includeOn(const std::string& line, int number) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < line.size() && blank(line[at])) ++at;
    };
    skipBlanks();
    if (at >= line.size() || line[at] != '#') return std::nullopt;
    ++at;
    skipBlanks();
    if (line.compare(at, 7, "include") != 0) return std::nullopt;
    at += 7;
    skipBlanks();
    if (at >= line.size() || (line[at] != '<' && line[at] != '"')) return std::nullopt;
    const bool angled = line[at] == '<';
    const std::size_t begin = ++at;
    const std::size_t close = line.find_first_of(">\"", begin);
    if (close == std::string::npos || close == begin) return std::nullopt;
    return Include{line.substr(begin, close - begin), angled, number};
}

std::vector<Include> includesOf(const std::string& text) {
    std::vector<Include> result;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (auto include = includeOn(line, number)) result.push_back(std::move(*include));
    }
    return result;
}

/// What is wrong with one include of the file at `path` (relative to src/), if anything.
std::optional<std::string> violation(const std::string& path, const Include& include) {
    const std::string where = "src/" + path + ":" + std::to_string(include.line) + " includes " +
                              (include.angled ? "<" + include.target + ">" : "\"" + include.target + "\"");
    if (include.angled) {
        for (const auto& library : outsideLibraries()) {
            if (include.target.rfind(library.prefix, 0) == 0 && !library.allowed(path)) {
                return where + ": " + library.name + " is reached only through its own layer, not from " +
                       layerOf(path).name;
            }
        }
        return std::nullopt;
    }
    // Quoted includes name a file under src/ (or one beside the includer); what ships
    // as text under data/ (page scripts, the brand's emblem and letters) is a resource,
    // not code of a layer.
    if (include.target.find('/') == std::string::npos) return std::nullopt;
    if (include.target.starts_with("data/") && include.target.ends_with(".inc")) return std::nullopt;
    const Layer from = layerOf(path);
    const Layer to = layerOf(include.target);
    if (to.frontEnd && !from.frontEnd) {
        return where + ": " + from.name + " builds without a display and may not use the GTK front end (" +
               to.name + ")";
    }
    if (static_cast<int>(to.floor) > static_cast<int>(from.floor)) {
        return where + ": " + from.name + " may not reach up to " + to.name;
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::database) {
        return where + ": the front end (" + from.name + ") gets its data from the App floor, not the database";
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::viewModels) {
        return where + ": the front end (" + from.name +
               ") reaches the view models only through the App floor's objects (App/)";
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::sharing) {
        return where + ": the front end (" + from.name + ") reaches the sharing code only through App/";
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::mcp) {
        return where + ": the front end (" + from.name + ") reaches the MCP server and its consent only through App/";
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::models) {
        return where + ": the front end (" + from.name + ") is handed what it shows of the records by App/";
    }
    if (from.floor == Floor::frontEnd && to.floor == Floor::services) {
        return where + ": the front end (" + from.name + ") reaches the services only through App/";
    }
    return std::nullopt;
}

/// Includes that go against the floors today and are known. Each one goes when the
/// code it names moves; add nothing here without such a plan.
struct KnownException {
    const char* file;
    const char* target;
};
const std::vector<KnownException> kKnownExceptions = {};  // none today

bool isKnownException(const std::string& path, const Include& include) {
    return std::any_of(std::begin(kKnownExceptions), std::end(kKnownExceptions), [&](const KnownException& e) {
        return path.rfind(e.file, 0) == 0 && include.target.rfind(e.target, 0) == 0;
    });
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- the rules themselves ---------------------------------------------------

TEST(LayerIncludes, RulesTellUpwardAndOutsideIncludesFromAllowedOnes) {
    struct Case {
        const char* file;
        const char* target;
        bool angled;
        bool allowed;
    };
    const Case cases[] = {
        // a floor may use its own and the ones below
        {"Models/Page.cpp", "Models/Page.h", false, true},
        {"Models/Page.h", "Platform/Url.h", false, true},
        {"Database/PageRepository.cpp", "Models/Page.h", false, true},
        {"Services/CacheService.cpp", "Database/DatabaseManager.h", false, true},
        {"MCP/MCPServer.cpp", "Services/LocalHost.h", false, true},
        {"Sharing/ShareLinks.cpp", "Services/LocalHost.h", false, true},
        {"MCP/Permission/MCPPermissionPromptText.cpp", "Sharing/ShareLinks.h", false, true},
        {"ViewModels/MCP/MCPGraphEditor.cpp", "MCP/MCPErrors.h", false, true},
        {"ViewModels/Sharing/ShareCoordinator.cpp", "Sharing/ShareLinks.h", false, true},
        {"ViewModels/BrowserViewModel.cpp", "Services/Webviews/WebViewFactory.h", false, true},
        {"App/AppDelegate.h", "ViewModels/BrowserViewModel.h", false, true},
        {"Views/WebViewContainer.cpp", "PlatformGtk/WebViewHostWidget.h", false, true},
        {"Views/App/OmbrelApp.cpp", "Services/Webviews/WebViewFactory.h", false, false},
        {"Views/Settings/SiteListRows.h", "Services/SitePermissionStore.h", false, false},
        {"Views/Nodes/TileImageLoader.cpp", "Services/ThumbnailService.h", false, false},
        {"App/Settings/SitePermissionList.cpp", "Services/SitePermissionStore.h", false, true},
        {"Views/Settings/SiteListRows.h", "App/Settings/SitePermissionList.h", false, true},
        {"main.cpp", "Views/App/OmbrelApp.h", false, true},
        {"Models/Layouts/TreeLayout.cpp", "Platform/Point.h", false, true},
        {"Platform/Url.cpp", "Url.h", false, true},
        // never up a floor
        {"Platform/Url.cpp", "Models/Page.h", false, false},
        {"Models/SiteNodePages.cpp", "App/Log.h", false, false},
        {"Database/SearchRepository.h", "Services/PageEmbeddingCache.h", false, false},
        {"Services/CacheService.cpp", "App/Config.h", false, false},
        {"Services/CacheService.cpp", "ViewModels/BrowserViewModel.h", false, false},
        {"ViewModels/BrowserViewModel.h", "App/AppDelegate.h", false, false},
        {"Models/Layouts/TreeLayout.cpp", "Services/CacheService.h", false, false},
        // the services stand in one order: Services, then Sharing, then MCP
        {"Services/Agent/AgentLoop.cpp", "MCP/MCPSession.h", false, false},
        {"Services/Webviews/PageScriptMessageRouter.cpp", "Sharing/ShareLinks.h", false, false},
        {"Sharing/AgentPageStore.h", "MCP/MCPGraphProvider.h", false, false},
        {"Database/SearchRepository.h", "Sharing/ShareLinks.h", false, false},
        {"Models/Branch.h", "MCP/MCPSession.h", false, false},
        // the front end's platform layer sits on Platform alone
        {"PlatformGtk/WebViewHostWidget.cpp", "Services/Webviews/WebViewParkingLot.h", false, false},
        {"PlatformGtk/WebViewHostWidget.cpp", "Models/Page.h", false, false},
        {"PlatformGtk/WindowRenderer.cpp", "ViewModels/BrowserViewModel.h", false, false},
        {"PlatformGtk/WindowRenderer.cpp", "Views/App/RootView.h", false, false},
        // nothing without a display uses the front end
        {"Platform/WebView.h", "PlatformGtk/WebViewHostWidget.h", false, false},
        {"App/AppDelegate.h", "Views/App/OmbrelApp.h", false, false},
        {"ViewModels/BrowserViewModel.cpp", "Views/WebViewContainer.h", false, false},
        {"Models/Layouts/TreeLayout.cpp", "Views/WebViewContainer.h", false, false},
        // the front end reads no table itself
        {"Views/Search/SearchOverlayHost.cpp", "Database/NavigationHistoryRepository.h", false, false},
        {"Views/App/RootView.cpp", "Database/DatabaseManager.h", false, false},
        {"main.cpp", "Database/DatabaseManager.h", false, false},
        {"Views/App/RootView.cpp", "Models/MindmapGraph.h", false, false},
        // nor the view models: the window's models and the browser's state come through App/
        {"Views/Search/SearchOverlayHost.cpp", "ViewModels/Search/HistorySuggestions.h", false, false},
        {"main.cpp", "ViewModels/BrowserViewModel.h", false, false},
        {"Views/Search/SearchOverlayHost.cpp", "App/SearchController.h", false, true},
        // nor the sharing code: the share sheets' state comes through App/
        {"Views/Sharing/ShareImportSheet.h", "Sharing/ImportCoordinator.h", false, false},
        {"Views/App/MapOnlyControlStrip.cpp", "Sharing/ShareNotifications.h", false, false},
        {"Views/Sharing/ShareImportSheet.h", "App/ShareSheetsModel.h", false, true},
        {"App/ShareSheetsModel.cpp", "Sharing/ImportCoordinator.h", false, true},
        // nor the MCP server: the Agents section's rows and the permission prompts come through App/
        {"Views/MCP/ConnectedAgentsPane.cpp", "MCP/MCPServer.h", false, false},
        {"Views/MCP/MCPPermissionsTableView.h", "MCP/Permission/MCPPermissionStore.h", false, false},
        {"Views/Settings/SettingsPane.cpp", "MCP/Hookup/DesktopClientHookup.h", false, false},
        {"main.cpp", "MCP/MCPErrors.h", false, false},
        {"Views/MCP/ConnectedAgentsPane.h", "App/MCP/AgentsPaneModel.h", false, true},
        {"App/MCP/AgentsPaneModel.cpp", "MCP/MCPServer.h", false, true},
        // the view models do not reach up to the App
        {"ViewModels/BrowserViewModel.h", "App/SandboxMigration.h", false, false},
        // outside libraries stay in their layer
        {"Database/Statement.cpp", "sqlite3.h", true, true},
        {"Models/MindmapGraph.cpp", "sqlite3.h", true, false},
        {"Services/CacheService.cpp", "sqlite3.h", true, false},
        {"Platform/HttpClient.cpp", "curl/curl.h", true, true},
        {"Services/SearchSuggestionService.cpp", "curl/curl.h", true, false},
        {"Platform/Crypto.cpp", "openssl/evp.h", true, true},
        {"MCP/Auth/MCPAuth.cpp", "openssl/rand.h", true, false},
        {"Models/SettingsSecretStore.cpp", "libsecret/secret.h", true, false},
        {"Services/LocalHost.cpp", "libpsl.h", true, false},
        {"Models/TopicNameFormatter.cpp", "unicode/brkiter.h", true, false},
        {"PlatformGtk/DownloadableWebView.cpp", "unicode/uchar.h", true, false},
        {"Platform/GlibScheduler.cpp", "glib.h", true, true},
        {"Views/WebViewContainer.cpp", "glib.h", true, true},
        {"Services/CacheService.cpp", "glib.h", true, false},
        {"App/AppDelegate.h", "gio/gio.h", true, false},
        {"Views/WebViewContainer.cpp", "gtkmm/widget.h", true, true},
        {"PlatformGtk/DownloadableWebView.cpp", "webkit/webkit.h", true, true},
        {"Platform/WebView.h", "webkit/webkit.h", true, false},
        {"App/MenuCommands.cpp", "gtkmm.h", true, false},
        {"ViewModels/BrowserViewModel.cpp", "gtk/gtk.h", true, false},
        {"Models/Layouts/TreeLayout.cpp", "gdk/gdk.h", true, false},
        {"Services/CacheService.cpp", "jsc/jsc.h", true, false},
        // the standard library, the OS and the shared libraries are everyone's
        {"Models/Page.h", "nlohmann/json.hpp", true, true},
        {"Models/MindmapGraph.h", "sigc++/sigc++.h", true, true},
        {"MCP/MCPServer.cpp", "sys/socket.h", true, true},
        {"Database/Statement.cpp", "string_view", true, true},
    };
    for (const auto& c : cases) {
        const auto found = violation(c.file, Include{c.target, c.angled, 1});
        EXPECT_EQ(!found.has_value(), c.allowed) << c.file << " -> " << c.target << ": " << found.value_or("allowed");
    }
}

TEST(LayerIncludes, EveryFolderReachesOnlyTheFoldersBelowItInTheOrder) {
    // The floors bottom first; a file of a folder may include a header of its own folder
    // or of one before it in this list, never of one after it.
    const char* const order[] = {"Platform", "Models", "Database", "Services", "Sharing",
                                 "MCP",      "ViewModels", "App"};
    const std::size_t floors = std::size(order);
    for (std::size_t from = 0; from < floors; ++from) {
        for (std::size_t to = 0; to < floors; ++to) {
            const std::string file = std::string(order[from]) + "/Probe.cpp";
            const std::string target = std::string(order[to]) + "/Probe.h";
            const bool allowed = !violation(file, Include{target, false, 1}).has_value();
            EXPECT_EQ(allowed, to <= from) << file << " -> " << target;
        }
    }
}

TEST(LayerIncludes, ReadsEveryFormOfIncludeLine) {
    const auto includes = includesOf(
        "#include \"Models/Page.h\"\n"
        "  #  include <sqlite3.h>  // the engine\n"
        "#include\"Platform/Url.h\"\n"
        "// #include \"App/Log.h\" is not an include\n"
        "const char* s = \"#include <gtk/gtk.h>\";\n");
    ASSERT_EQ(includes.size(), 3u);
    EXPECT_EQ(includes[0].target, "Models/Page.h");
    EXPECT_FALSE(includes[0].angled);
    EXPECT_EQ(includes[1].target, "sqlite3.h");
    EXPECT_TRUE(includes[1].angled);
    EXPECT_EQ(includes[1].line, 2);
    EXPECT_EQ(includes[2].target, "Platform/Url.h");
}

// --- the code as it stands ----------------------------------------------------

TEST(LayerIncludes, EveryFolderOfTheSourceTreeBelongsToOneFloor) {
    // Each top folder of src/ is one floor's (the build gives each library its own
    // folders); a new one is placed in the table above and in CMakeLists.txt.
    const std::set<std::string> known = {"Platform", "Models",     "Database", "Services",
                                         "MCP",      "Sharing",    "ViewModels", "App",
                                         "PlatformGtk", "Views"};
    const fs::path src = fs::path(OMBREL_SOURCE_DIR) / "src";
    std::vector<std::string> unknown;
    for (const auto& entry : fs::directory_iterator(src)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() ? !known.contains(name) : name != "main.cpp") unknown.push_back(name);
    }
    EXPECT_TRUE(unknown.empty()) << "not on any floor: " << testing::PrintToString(unknown);
}

TEST(LayerIncludes, NoFileInSourceTreeGoesAgainstTheFloors) {
    const fs::path src = fs::path(OMBREL_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::vector<std::string> problems;
    std::size_t filesRead = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".h" && extension != ".cpp" && extension != ".hpp") continue;
        ++filesRead;
        const std::string path = entry.path().lexically_relative(src).generic_string();
        for (const auto& include : includesOf(readFile(entry.path()))) {
            if (isKnownException(path, include)) continue;
            if (auto problem = violation(path, include)) problems.push_back(*problem);
        }
    }
    EXPECT_GT(filesRead, 100u);
    std::sort(problems.begin(), problems.end());
    std::string report;
    for (const auto& problem : problems) report += "  " + problem + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " include(s) go against the floors:\n" << report;
}


// A file of src/ is compiled through its floor's link (build/floors/<layer>/<Folder>), so a
// quoted include that climbs out of the folder with "../" is resolved by the system
// through the link but written to the compiler's dependency list as a path under
// build/floors that does not exist: its batch then compiles again at every build. Files
// under data/ are reached through the include path ("data/scripts/...").
TEST(LayerIncludes, NoQuotedIncludeOfTheSourceTreeClimbsOutOfItsFolder) {
    const fs::path src = fs::path(OMBREL_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::string report;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".h" && extension != ".cpp" && extension != ".hpp") continue;
        for (const auto& include : includesOf(readFile(entry.path()))) {
            if (!include.angled && include.target.starts_with("../"))
                report += "  src/" + entry.path().lexically_relative(src).generic_string() + ":" +
                          std::to_string(include.line) + " includes \"" + include.target + "\"\n";
        }
    }
    EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
