#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/WebView.h"
#include "Services/Translation/TranslatorEngine.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {
class WebViewPlatform;
}

namespace ombrel::translation {

/// Runs the translation engine page in one hidden web view that no window shows, and
/// speaks its bridge: the page posts {type: "ready" | "modelsLoaded" | "result" |
/// "error"} to the message handler "translatorBridge"; the host calls the page's
/// `window.__ombrelLoadModels(modelsJSON)` and `window.__ombrelTranslate(requestId,
/// textsJSON)`. Every awaited operation has one 30 s deadline, past which the web
/// view is torn down. Main thread.
class TranslatorHost final : public TranslatorEngine {
public:
    static constexpr double kDeadlineSeconds = 30;
    static constexpr const char* kBridge = "translatorBridge";
    /// What the host takes of the page: one result holds at most 120 strings.
    static constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;

    struct Options {
        std::filesystem::path modelsDirectory;
        /// None: the program's "BergamotEngine" resources.
        std::optional<std::filesystem::path> engineDirectory;
        /// None: the web-view factory's engine.
        platform::WebViewPlatform* platform = nullptr;
        /// The session the page runs in; none: a new ephemeral one.
        std::shared_ptr<platform::WebsiteDataStore> dataStore;
        /// The page to load; none: the engine page.
        std::string pageURL = "ombrel-translator://host/engine/translator.html";
    };
    explicit TranslatorHost(Options options);
    ~TranslatorHost() override;

    platform::Task<bool> prepare() override;
    platform::Task<bool> loadModels(std::vector<ModelLoad> models) override;
    platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts,
                                                       platform::CancellationToken token) override;
    void teardown() override;

    bool isReady() const { return webView_ && engineReady_; }

    struct ModelFiles {
        std::string pair, model, lex;
        std::vector<std::string> vocab;
    };
    /// The files of a pair by their names: vocabularies ("vocab" in the name or
    /// ".spm"), the shortlist ("lex"), the model (the rest).
    static ModelFiles modelFilesFor(const ModelLoad& load);
    static std::string encodeModelFiles(const std::vector<ModelFiles>& modelSets);
    /// A JavaScript string literal holding the text.
    static std::string jsString(const std::string& text);

private:
    struct Reply {
        std::optional<TranslatorError> error;
        std::vector<std::string> texts;
    };
    using Resume = std::function<void(Reply)>;
    void buildWebView();
    void handleBridgeMessage(const nlohmann::json& body);
    void armTimeout();
    void fireTimeout();
    static void resume(Resume& slot, Reply reply);
    void resumeSlot(Resume& slot, Reply reply);
    void eval(const std::string& script);

    Options options_;
    platform::WebViewPtr webView_;
    std::optional<std::string> loadedSignature_;
    Resume readyCont_, loadCont_, translateCont_;
    std::optional<std::string> pendingRequestId_;
    platform::ScopedTimer timeout_;
    bool engineReady_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::translation
