#pragma once

// A stand-in for the sentence embedder of the import's clustering tests: a text's vector
// counts its lower-case words, each word in one of 48 components (FNV-1a of the word), so
// texts that share words point the same way. Gives nothing for a blank text, for a text
// holding `refusedWord`, and for every text once `available` is false. Counts its calls
// (from any thread) and can run a callback at the nth call.

#include "Services/Import/ImportPageRefs.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ombrel::test {

class WordEmbedder {
public:
    static constexpr std::size_t kDimension = 48;

    struct State {
        std::atomic<bool> available{true};
        std::atomic<int> calls{0};
        std::string refusedWord = "\x01";
        /// Runs on the embedding thread at call number `callbackAt` (1 = the first).
        int callbackAt = 0;
        std::function<void()> callback;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    TextEmbedder embedder() const {
        return [state = state](std::string_view text) -> std::optional<std::vector<float>> {
            const int call = ++state->calls;
            if (state->callback && call == state->callbackAt) state->callback();
            if (!state->available) return std::nullopt;
            if (std::string(text).find(state->refusedWord) != std::string::npos) return std::nullopt;
            std::vector<float> vector(kDimension, 0.0f);
            bool any = false;
            std::string word;
            const auto flush = [&] {
                if (word.empty()) return;
                std::uint32_t hash = 2166136261u;
                for (const char c : word) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
                vector[hash % kDimension] += 1.0f;
                any = true;
                word.clear();
            };
            for (const char c : text) {
                if (std::isalnum(static_cast<unsigned char>(c))) {
                    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                } else {
                    flush();
                }
            }
            flush();
            if (!any) return std::nullopt;
            return vector;
        };
    }
};

}  // namespace ombrel::test
