#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/SerialWorker.h"
#include "Platform/WebViewConfiguration.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::translation {

/// Serves "ombrel-translator" to the translator's hidden web view: "engine/…" from the
/// engine folder (our page, its bridge script and the engine's files) and
/// "models/<pair>/<file>" from the model store's models folder. Every request maps to
/// one regular file inside one of the two folders or is refused (404): no empty, "."
/// or ".." component, and no symbolic link leading outside. Files are read on its
/// worker ("translator-io"); answers come on the main thread.
class TranslatorSchemeHandler final : public platform::UrlSchemeHandler {
public:
    static constexpr const char* kScheme = "ombrel-translator";

    TranslatorSchemeHandler(std::filesystem::path modelsDirectory, std::optional<std::filesystem::path> engineDirectory);
    ~TranslatorSchemeHandler() override;

    /// The engine folder of the program: "BergamotEngine" in its resources.
    static std::optional<std::filesystem::path> defaultEngineDirectory();

    void handle(const std::string& url, std::function<void(platform::UrlSchemeResponse)> respond) override;

    struct Resolved {
        std::filesystem::path file;
        std::string mimeType;
    };
    std::optional<Resolved> resolve(const std::string& url) const;

private:
    static std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& root,
                                                         const std::vector<std::string>& components);
    std::filesystem::path modelsDirectory_;
    std::optional<std::filesystem::path> engineDirectory_;
    std::unique_ptr<platform::SerialWorker> worker_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::translation
