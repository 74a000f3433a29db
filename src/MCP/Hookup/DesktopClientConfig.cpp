/*
 * Adds, checks and removes this program's server entry in the desktop client's JSON configuration,
 * which other servers and settings share. Changes go through a read, an edit of the one entry and
 * a write of the whole document, so the rest of the content is carried over. A file that is
 * present but cannot be read as a JSON object stops the change before the write, so its content is
 * not replaced.
 */
#include "MCP/Hookup/DesktopClientConfig.h"

#include "MCP/MCPServer.h"
#include "Platform/DataFolders.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrel {

fs::path DesktopClientConfig::pathIn(const fs::path& userConfigHome) {
    return userConfigHome / "Claude" / "claude_desktop_config.json";
}

fs::path DesktopClientConfig::defaultPath() { return pathIn(platform::DataFolders::userConfigHome()); }

std::string DesktopClientConfig::endpointURL(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + MCPEndpoint::kPath;
}

// The header argument holds only a reference to the variable, and the token itself goes into the
// environment, which keeps it out of the argument list. With a Node folder of /opt/node/bin the
// command is /opt/node/bin/node and the first argument /opt/node/bin/npx, with that folder first
// in PATH; without one, the command is plain npx, left to the client's own PATH.
nlohmann::json DesktopClientConfig::entry(int port, const std::string& token, const std::optional<fs::path>& nodeBinDir) {
    const std::string header = std::string("Authorization:${") + kAuthVariable + "}";
    nlohmann::json env = nlohmann::json::object();
    env[kAuthVariable] = "Bearer " + token;
    nlohmann::json args = nlohmann::json::array();
    nlohmann::json result = nlohmann::json::object();
    if (nodeBinDir) {
        const std::string dir = nodeBinDir->string();
        result["command"] = dir + "/node";
        args.push_back(dir + "/npx");
        env["PATH"] = dir + ":/usr/bin:/bin:/usr/sbin:/sbin";
    } else {
        result["command"] = "npx";
    }
    for (const std::string& arg : {std::string("-y"), std::string(kBridgePackage), endpointURL(port), std::string("--header"), header})
        args.push_back(arg);
    result["args"] = std::move(args);
    result["env"] = std::move(env);
    return result;
}

std::string DesktopClientConfig::snippet(const nlohmann::json& serverEntry) {
    nlohmann::json wrapped = nlohmann::json::object();
    // Indexing a missing key creates it, so the servers object comes into being here.
    wrapped[kServersKey][kEntryName] = serverEntry;
    return wrapped.dump(2);
}

// Only a file that does not exist gives no value. Other failures throw, so that callers can tell a
// fresh start from content they must not overwrite.
std::optional<nlohmann::json> DesktopClientConfig::read(const fs::path& file) {
    std::error_code ec;
    if (fs::status(file, ec).type() == fs::file_type::not_found) return std::nullopt;
    const auto text = platform::readFile(file);
    if (!text) throw Error("The file " + file.string() + " cannot be read.");
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) throw Error("The file " + file.string() + " is not valid JSON.");
    if (!parsed.is_object()) throw Error("The file " + file.string() + " does not hold a JSON object.");
    return parsed;
}

void DesktopClientConfig::write(const fs::path& file, const nlohmann::json& contents) {
    // nlohmann's objects keep their keys sorted; the entry carries the token, so the
    // file is the user's alone.
    // A file kept elsewhere and linked here (a dotfiles folder) stays linked: the
    // new file replaces the one the link points to.
    std::error_code ec;
    const fs::path target = fs::is_symlink(file, ec) ? fs::canonical(file) : file;
    platform::writeFileAtomically(target, contents.dump(2) + "\n");
}

// A file that cannot be read or parsed counts as not installed, so the staleness check and the
// rewrite leave it alone.
bool DesktopClientConfig::isInstalled(const fs::path& file) {
    try {
        const auto contents = read(file);
        if (!contents) return false;
        const auto servers = contents->find(kServersKey);
        return servers != contents->end() && servers->is_object() && servers->contains(kEntryName);
    } catch (const Error&) {
        return false;
    }
}

void DesktopClientConfig::install(const fs::path& file, int port, const std::string& token,
                                  const std::optional<fs::path>& nodeBinDir) {
    fs::create_directories(file.parent_path());
    // Reading comes before any change: an Error thrown here leaves the file as it was, while a
    // missing file starts from an empty object.
    nlohmann::json contents = read(file).value_or(nlohmann::json::object());
    auto servers = contents.find(kServersKey);
    // A servers value of another type is replaced by an empty object; an existing object keeps its
    // other entries.
    if (servers == contents.end() || !servers->is_object()) contents[kServersKey] = nlohmann::json::object();
    contents[kServersKey][kEntryName] = entry(port, token, nodeBinDir);
    write(file, contents);
}

// An unreadable file, a missing one or one without a servers object is left untouched. Otherwise
// only this entry is erased, and the file is written again even if the entry was not there.
void DesktopClientConfig::uninstall(const fs::path& file) {
    std::optional<nlohmann::json> contents;
    try {
        contents = read(file);
    } catch (const Error&) {
        return;
    }
    if (!contents) return;
    auto servers = contents->find(kServersKey);
    if (servers == contents->end() || !servers->is_object()) return;
    servers->erase(kEntryName);
    write(file, *contents);
}

// Compares the endpoint address and the token, not the command or the Node folder. If the entry
// was written for port 8000 and the server now uses 8001, the new address is not among the
// arguments and the entry is stale. A changed Node folder alone does not make it so.
bool DesktopClientConfig::isStale(const fs::path& file, int port, const std::string& token) {
    if (!isInstalled(file)) return false;
    const json installed = (*read(file))[kServersKey][kEntryName];
    if (!installed.is_object()) return true;
    const auto args = installed.find("args");
    const bool pointsHere = args != installed.end() && args->is_array() &&
                            std::find(args->begin(), args->end(), json(endpointURL(port))) != args->end();
    const auto env = installed.find("env");
    const bool carriesToken = env != installed.end() && env->is_object() && env->contains(kAuthVariable) &&
                              (*env)[kAuthVariable] == json("Bearer " + token);
    return !(pointsHere && carriesToken);
}

// Refreshes an existing entry but never creates one, so a client the user has not connected stays
// that way. Errors from the install reach the caller.
bool DesktopClientConfig::rewriteIfInstalled(const fs::path& file, int port, const std::string& token,
                                             const std::optional<fs::path>& nodeBinDir) {
    if (!isInstalled(file)) return false;
    install(file, port, token, nodeBinDir);
    return true;
}

}  // namespace ombrel
