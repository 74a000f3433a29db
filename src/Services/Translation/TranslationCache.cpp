/*
 * A bounded in-memory map with a queue of keys in order of first insertion. `translate` looks each
 * text up, sends the misses out as one batch and stores the answers. The mutex is taken inside
 * `lookup` and `store`, so it isn't held while the batch is awaited.
 */
#include "Services/Translation/TranslationCache.h"


namespace ombrel::translation {

TranslationCache& TranslationCache::shared() {
    static TranslationCache cache;
    return cache;
}

std::string TranslationCache::key(const std::string& from, const std::string& to, const std::string& text) {
    return from + "|" + to + "|" + text;
}

std::optional<std::string> TranslationCache::lookup(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void TranslationCache::store(const std::string& key, std::string translation) {
    if (translation.empty()) return;
    std::lock_guard lock(mutex_);
    // Overwriting a key keeps its place in the queue, so `order_` holds each key once. With a
    // limit of 2, storing a, b, a, c drops a, although it was refreshed last.
    auto [it, inserted] = entries_.insert_or_assign(key, std::move(translation));
    if (!inserted) return;
    order_.push_back(key);
    while (entries_.size() > maxEntries_ && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

std::size_t TranslationCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

platform::Task<std::vector<std::string>> TranslationCache::translate(std::vector<std::string> texts, std::string from,
                                                                     std::string to, Perform perform) {
    std::vector<std::string> result(texts.size());
    std::vector<std::size_t> missPositions;
    std::vector<std::string> missTexts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (auto hit = lookup(key(from, to, texts[i])))
            result[i] = std::move(*hit);
        else {
            // Position and text are pushed together, so answer j belongs to `missPositions[j]`. A
            // text repeated in the list is sent once per occurrence.
            missPositions.push_back(i);
            missTexts.push_back(texts[i]);
        }
    }
    if (missPositions.empty()) co_return result;
    auto performing = perform(missTexts);
    const auto answers = co_await performing;
    // Stops at the shorter list: a position without an answer stays an empty string, and surplus
    // answers are ignored.
    for (std::size_t j = 0; j < answers.size() && j < missPositions.size(); ++j) {
        result[missPositions[j]] = answers[j];
        store(key(from, to, missTexts[j]), answers[j]);
    }
    co_return result;
}

}  // namespace ombrel::translation
