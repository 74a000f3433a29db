#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Services/Translation/BergamotModelRegistry.h"
#include "Services/Translation/TranslatorEngine.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::translation {

class ModelStore;

/// Whether a language pair can be translated: a model serves it (directly or through
/// English), the list of models names none for it, or the list could not be had
/// because the model service did not answer.
enum class PairSupport { supported, noModel, unreachable };

/// Why a Bergamot translation did not happen.
class BergamotError : public std::runtime_error {
public:
    enum class Kind { engine, unavailable, busy };
    BergamotError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Translates batches of page strings on the device with Bergamot models: the model
/// store lists and installs a pair's models (downloaded the first time a pair is used),
/// one engine is kept between calls (dropped after `kIdleSeconds` unused), strings go
/// to it in chunks of 40, 40, then 120, each reported as it is done, and a failing
/// engine is rebuilt and tried once more. One translation at a time: a second call is
/// refused as busy, unless the running one was cancelled, which it then waits out.
/// Main thread.
class BergamotTranslationService {
public:
    using EngineFactory = std::function<std::unique_ptr<TranslatorEngine>(const std::filesystem::path& modelsDirectory)>;
    static constexpr double kIdleSeconds = 300;
    static constexpr std::size_t kHeadChunkSize = 40;
    static constexpr std::size_t kTailChunkSize = 120;
    static constexpr std::size_t kHeadChunkCount = 2;

    BergamotTranslationService(ModelStore& store, EngineFactory makeEngine);
    ~BergamotTranslationService();

    /// The one `setShared` installed, else the program's (the shared model store and
    /// the hidden web view's engine).
    static BergamotTranslationService* shared();
    static void setShared(BergamotTranslationService* service);

    /// The fraction of the current model download; none while nothing downloads.
    platform::Observable<std::optional<double>> downloadProgress;

    /// Whether the registry plans the pair (directly or through English), or why not.
    platform::Task<PairSupport> canTranslate(std::string from, std::string to);
    /// The size in bytes of the pair's model files not installed yet (0: ready).
    platform::Task<std::int64_t> downloadSize(std::string from, std::string to);

    using Progress = std::function<void(const std::map<int, std::string>&)>;
    /// One translated string per input string, in input order; `onProgress` gets each
    /// finished chunk (input positions). Throws `BergamotError`, a model store error,
    /// or `platform::CancelledError` once `token` is cancelled.
    platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from, std::string to,
                                                       Progress onProgress, platform::CancellationToken token = {});

    bool isTranslating() const { return isTranslating_; }
    bool hasEngine() const { return engine_ != nullptr; }

private:
    struct Prepared {
        TranslationPlan plan;
        std::vector<ModelLoad> loads;
        std::string description;
        std::string pairToken() const;
    };
    platform::Task<Prepared> prepareModels(const std::string& from, const std::string& to);
    platform::Task<bool> ensureEngineLoaded(const Prepared& prepared);
    platform::Task<bool> buildAndLoad(const Prepared& prepared);
    platform::Task<std::vector<std::string>> translateChunk(std::vector<std::string> chunk, std::size_t start,
                                                            const Prepared& prepared, platform::CancellationToken token);
    void dropEngine();
    void invalidateAll(const Prepared& prepared);
    void armIdleTeardown();
    void finishCall();

    ModelStore& store_;
    EngineFactory makeEngine_;
    std::unique_ptr<TranslatorEngine> engine_;
    bool isTranslating_ = false;
    platform::CancellationToken runningToken_;
    std::vector<std::function<void(bool)>> waitingForEnd_;
    std::unique_ptr<platform::CancellationSource> idleTimer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::translation
