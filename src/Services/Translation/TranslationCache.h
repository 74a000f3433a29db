#pragma once

#include "Platform/Task.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::translation {

/// Translated strings kept in memory for the run, keyed by language pair and source
/// text, so that a site's repeated menus and a page seen twice are written at once.
/// Holds at most `kMaxEntries`; past that the oldest entries go first. Nothing is
/// written to disk. Safe from any thread.
class TranslationCache {
public:
    static constexpr std::size_t kMaxEntries = 100000;
    explicit TranslationCache(std::size_t maxEntries = kMaxEntries) : maxEntries_(maxEntries) {}

    static TranslationCache& shared();

    /// "from|to|text": the language strings as the caller gives them, the whole text.
    static std::string key(const std::string& from, const std::string& to, const std::string& text);

    std::optional<std::string> lookup(const std::string& key) const;
    /// An empty translation is never kept.
    void store(const std::string& key, std::string translation);
    std::size_t size() const;

    using Perform = std::function<platform::Task<std::vector<std::string>>(std::vector<std::string>)>;
    /// One translation per text, in order: cached ones from the store, the others
    /// through `perform` (called once with the missed texts in order, never when all
    /// are cached or the list is empty); its non-empty answers are kept. Its error
    /// passes through and nothing of that call is kept.
    platform::Task<std::vector<std::string>> translate(std::vector<std::string> texts, std::string from, std::string to,
                                                       Perform perform);

private:
    std::size_t maxEntries_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> entries_;
    std::deque<std::string> order_;
};

}  // namespace ombrel::translation
