/*
 * Turns a request URL into one file under the engine or models folder and answers with its bytes
 * and MIME type, or with a 404. The first path component picks the folder; the rest goes through a
 * check of each name and then of the real location on disk. A refused URL is answered at once,
 * while an accepted file is read on the worker and answered from its completion.
 */
#include "Services/Translation/TranslatorSchemeHandler.h"

#include "Platform/Config.h"
#include "Platform/DataFolders.h"
#include "Platform/UnicodeText.h"
#include "Platform/Url.h"

#include <algorithm>
#include <cctype>

namespace ombrel::translation {

namespace fs = std::filesystem;

namespace {

// The extension is compared in lower case. Browsers compile streamed WebAssembly only as
// application/wasm and reject module scripts without a JavaScript type, so these strings must stay
// exact.
std::string mimeTypeOf(const fs::path& file) {
    const std::string extension = unicode::lowercased(file.extension().string());
    if (extension == ".wasm") return "application/wasm";
    if (extension == ".js" || extension == ".mjs") return "application/javascript";
    if (extension == ".html") return "text/html";
    return "application/octet-stream";
}

platform::UrlSchemeResponse notFound() { return {404, "text/plain", "Not found"}; }

}  // namespace

// The default engine folder is looked up once, here. If there is none, engine requests get a 404
// for the life of the handler while model files are still served.
TranslatorSchemeHandler::TranslatorSchemeHandler(fs::path modelsDirectory, std::optional<fs::path> engineDirectory)
    : modelsDirectory_(std::move(modelsDirectory)),
      engineDirectory_(engineDirectory ? std::move(engineDirectory) : defaultEngineDirectory()) {}

TranslatorSchemeHandler::~TranslatorSchemeHandler() {
    // The tokens expire before the worker goes, so a completion that still runs returns without
    // calling its responder.
    alive_.reset();
    worker_.reset();
}

std::optional<fs::path> TranslatorSchemeHandler::defaultEngineDirectory() {
    const auto resources = Config::resourceFolder();
    if (!resources) return std::nullopt;
    std::error_code ec;
    const fs::path folder = *resources / "BergamotEngine";
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::optional<fs::path> TranslatorSchemeHandler::safeJoin(const fs::path& root, const std::vector<std::string>& components) {
    if (components.empty()) return std::nullopt;
    fs::path candidate = root;
    for (const auto& component : components) {
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of("/\\") != std::string::npos || component.find('\0') != std::string::npos)
            return std::nullopt;
        candidate /= component;
    }
    std::error_code ec;
    // Both paths are canonicalized so that a symbolic link inside the root is judged by where it
    // leads, not by its name.
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path realCandidate = fs::weakly_canonical(candidate, ec);
    if (ec) return std::nullopt;
    const std::string rootText = realRoot.string(), candidateText = realCandidate.string();
    // The added slash makes the prefix end at a component: with root "/data/models",
    // "/data/models-old/a" does not match.
    if (candidateText != rootText && candidateText.rfind(rootText + "/", 0) != 0) return std::nullopt;
    if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
    return candidate;
}

std::optional<TranslatorSchemeHandler::Resolved> TranslatorSchemeHandler::resolve(const std::string& url) const {
    const auto parsed = Url::parse(url);
    if (!parsed || parsed->scheme() != kScheme) return std::nullopt;
    std::vector<std::string> components;
    const std::string path = parsed->path();
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Only the empty piece before the leading slash is dropped: "/engine/a.js" gives "engine"
        // and "a.js". Other empty pieces are kept.
        if (slash != 0 || !piece.empty()) {
            // Each component decoded on its own: an encoded slash stays inside it (and is refused).
            const auto decoded = Url::parse("x:" + piece);
            // A piece that cannot be decoded becomes a single NUL, which matches neither folder
            // name and which safeJoin refuses.
            components.push_back(decoded ? decoded->decodedPath() : std::string("\0", 1));
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (components.empty()) return std::nullopt;
    const std::string first = components.front();
    components.erase(components.begin());
    std::optional<fs::path> file;
    if (first == "engine") {
        if (!engineDirectory_) return std::nullopt;
        file = safeJoin(*engineDirectory_, components);
    } else if (first == "models") {
        // A model file needs at least a pair and a file name after "models".
        if (components.size() < 2) return std::nullopt;
        file = safeJoin(modelsDirectory_, components);
    }
    if (!file) return std::nullopt;
    return Resolved{*file, mimeTypeOf(*file)};
}

void TranslatorSchemeHandler::handle(const std::string& url, std::function<void(platform::UrlSchemeResponse)> respond) {
    const auto resolved = resolve(url);
    if (!resolved) {
        respond(notFound());
        return;
    }
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("translator-io");
    // The job captures the path by value and uses no member of the handler.
    worker_->submit(std::function<std::optional<std::string>()>([file = resolved->file] { return platform::readFile(file); }),
                    std::function<void(std::optional<std::string>)>(
                        [alive = alive_.token(), respond, mime = resolved->mimeType](std::optional<std::string> body) {
                            if (alive.expired()) return;
                            if (!body) {
                                respond(notFound());
                                return;
                            }
                            respond({200, mime, std::move(*body)});
                        }));
}

}  // namespace ombrel::translation
