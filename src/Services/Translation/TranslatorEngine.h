#pragma once

#include "Platform/Task.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::translation {

/// The model files of one language pair handed to the engine: the pair's folder name
/// ("deen") and its files' names, in registry order.
struct ModelLoad {
    std::string pair;
    std::vector<std::string> files;
    bool operator==(const ModelLoad&) const = default;
};

/// The words of a batch as the translation's log lines count them: the non-empty runs
/// between single spaces, over all strings.
inline std::size_t wordCount(const std::vector<std::string>& texts) {
    std::size_t words = 0;
    for (const auto& text : texts) {
        bool inWord = false;
        for (char c : text) {
            if (c == ' ')
                inWord = false;
            else if (!inWord)
                inWord = true, ++words;
        }
    }
    return words;
}

/// Why the engine failed an operation.
class TranslatorError : public std::runtime_error {
public:
    enum class Kind { engine, busy, notReady, timedOut, cancelled };
    TranslatorError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Whether `error` says the work was given up: a cancelled task, or the engine's own
/// `cancelled`.
bool isTranslationCancelled(const std::exception_ptr& error);

/// What the Bergamot service needs of the engine that runs the models: load the engine,
/// hold one set of models (one pair, or two chained through English), translate a
/// batch. One operation at a time; main thread. `TranslatorHost` runs it in a hidden
/// web view; tests use a stand-in.
class TranslatorEngine {
public:
    virtual ~TranslatorEngine() = default;
    virtual platform::Task<bool> prepare() = 0;
    /// Makes the engine hold exactly these models (in order); an unchanged set is not
    /// sent again.
    virtual platform::Task<bool> loadModels(std::vector<ModelLoad> models) = 0;
    /// One translated string per input, in order. Cancelling `token` fails the call
    /// with `cancelled` at once (a late answer of the engine is dropped).
    virtual platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts,
                                                               platform::CancellationToken token) = 0;
    /// Drops the engine; operations waiting fail with `cancelled`.
    virtual void teardown() = 0;
};

}  // namespace ombrel::translation
