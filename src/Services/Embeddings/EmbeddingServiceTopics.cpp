// Topic vectors and topic matching: which topics of a map a typed text is about.

#include "Services/Embeddings/EmbeddingService.h"

#include "Models/Branch.h"
#include "Platform/DataFolders.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ombrel {

namespace {

// Words that name what a web site is for, not what it is about.
constexpr const char* kGenericTerms[] = {
    "admin",   "administrator", "administration", "app",        "application", "apps",   "www",     "web",
    "website", "portal",        "dashboard",      "console",    "api",         "dev",    "developer", "development",
    "staging", "prod",          "production",     "test",       "testing",     "mail",   "email",   "smtp",
    "shop",    "store",         "cart",           "login",      "auth",        "account", "user",   "users",
    "support", "help",          "docs",           "documentation", "blog",     "news",   "media",   "cdn",
    "static",  "assets",        "images",         "secure",     "ssl",         "vpn",    "mobile",  "m"};

// A term whose best similarity to a generic word reaches this is not specific: 0.5 already counts
// as generic, 0.49 does not.
constexpr double kSpecificTermLimit = 0.5;

std::string topicLogLine(const char* format, auto... arguments) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

// A plain substring test, so "art" is found in "cart". Both sides must already be lower-cased by
// the caller.
bool holdsWord(const std::string& haystack, const std::string& word) { return haystack.find(word) != std::string::npos; }

std::string joinedWithSpaces(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += part;
    }
    return joined;
}

// The word a site adds to its topic's stored vector: the first label of its host that
// is not "www" and is longer than two characters.
std::optional<std::string> siteWordOf(const Url& url) {
    // A file address names no site, so local files share the one word "filesystem". Another
    // address without a host gives no word.
    const std::string host = url.isFileUrl() ? std::string("filesystem") : unicode::lowercased(url.host().value_or(""));
    if (host.empty()) return std::nullopt;
    for (std::size_t begin = 0; begin <= host.size();) {
        const std::size_t end = std::min(host.find('.', begin), host.size());
        const std::string label = host.substr(begin, end - begin);
        if (label != "www" && unicode::characterCount(label) > 2) return label;
        begin = end + 1;
    }
    return std::nullopt;
}

// One topic's standing within a search: score is what is sorted and compared with the threshold,
// raw the similarity before bonuses. The stored-vector search fills both with its final score.
struct Candidate {
    Uuid branchId;
    std::string name;
    double raw = 0;
    double score = 0;
};

// Topics with equal scores keep the order in which the caller listed them.
void sortByScore(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

/// The best-scored candidates (sorted) at or above `threshold`, at most `limit`, each
/// with its reason; logs how many passed, under the search's name.
std::vector<EmbeddingService::MatchResult> passingMatches(std::string_view query, const std::vector<Candidate>& candidates,
                                                          double threshold, int limit, const char* search) {
    std::vector<EmbeddingService::MatchResult> results;
    for (const auto& candidate : candidates) {
        // Testing before adding makes a limit of 0 or less give an empty result.
        if (static_cast<int>(results.size()) >= limit) break;
        if (candidate.score < threshold) continue;
        results.push_back(
            {candidate.branchId, candidate.score, EmbeddingService::matchReason(query, candidate.score)});
    }
    if (results.empty())
        platform::logLine(topicLogLine("🔍 %s: No branch match (best score below %.2f)", search, threshold));
    else
        platform::logLine(topicLogLine("🔍 %s: Found %d branch matches", search, static_cast<int>(results.size())));
    return results;
}

}  // namespace

std::vector<std::string> EmbeddingService::queryWords(std::string_view query) {
    std::vector<std::string> words;
    const std::string lowered = unicode::lowercased(query);
    // Empty pieces are passed over, so "Rust  book" with two spaces gives "rust" and "book". A tab
    // does not split and stays inside its word. Repeated words are kept, and the searches give
    // their bonus for each copy.
    for (std::size_t begin = 0; begin <= lowered.size();) {
        const std::size_t end = std::min(lowered.find(' ', begin), lowered.size());
        if (end > begin) words.push_back(lowered.substr(begin, end - begin));
        begin = end + 1;
    }
    return words;
}

EmbeddingService::TopicText EmbeddingService::TopicText::of(const Branch& branch) {
    // The values follow the declaration order of TopicText's fields, so a field inserted there has
    // to be inserted here as well.
    TopicText topic{branch.id, branch.name, branch.semanticKeywords, branch.contentSummary, !branch.isLive(), {}};
    for (const auto& node : branch.siteNodes) {
        // The limit counts the addresses taken, so deleted nodes are passed over without using up
        // one of the three places.
        if (topic.siteUrls.size() >= kTopicSiteWords) break;
        if (node.isLive()) topic.siteUrls.push_back(node.url());
    }
    return topic;
}

std::string EmbeddingService::matchReason(std::string_view query, double score) {
    // The bounds are lower for queries of fewer than three words, and each list is tested from the
    // top down. A score of 0.42 is a "Strong match" for "rust" but a "Possible match" for
    // "learning rust by example".
    if (queryWords(query).size() < kShortQueryWordLimit) {
        if (score >= 0.4) return "Strong match";
        if (score >= 0.25) return "Good match";
        if (score >= 0.15) return "Possible match";
        return "Weak match";
    }
    if (score >= 0.6) return "Strong semantic match";
    if (score >= 0.45) return "Good semantic match";
    if (score >= 0.3) return "Possible match";
    return "Weak match";
}

double EmbeddingService::cosineSimilarity(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double dot = 0, normA = 0, normB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        normA += a[i] * a[i];
        normB += b[i] * b[i];
    }
    const double denominator = std::sqrt(normA) * std::sqrt(normB);
    // Written as a negation so that a NaN denominator gives 0 as well, not just a zero one.
    if (!(denominator > 0)) return 0.0;
    return dot / denominator;
}

std::string EmbeddingService::storedTopicText(const TopicText& topic) {
    std::vector<std::string> words;
    for (const auto& url : topic.siteUrls)
        if (auto word = siteWordOf(url)) words.push_back(std::move(*word));
    // The order sets what the cut drops first. Keywords of 150 characters and a space leave 49 for
    // the name, so a name of 60 is cut short and the site words are lost.
    return unicode::prefixCharacters(joinedWithSpaces({topic.semanticKeywords, topic.name, joinedWithSpaces(words)}),
                                     kStoredTopicTextCharacters);
}

std::string EmbeddingService::rankedTopicText(const TopicText& topic) {
    return unicode::prefixCharacters(joinedWithSpaces({topic.semanticKeywords, topic.name, topic.contentSummary}),
                                     kMaxEmbeddedCharacters);
}

bool EmbeddingService::hasSentenceEmbedding() const {
    return sentenceEmbedding_ ? true : embedder_.isAvailable();
}

// Runs the sentence embedding on the lower-cased text; a replacement set by useSentenceEmbedding
// comes before the embedder, whose floats are widened to double. It must not lock topicMutex_:
// genericTermEmbeddings calls it with that mutex held, and a std::mutex cannot be locked twice by
// one thread. The same holds for the replacement function.
std::optional<std::vector<double>> EmbeddingService::embed(std::string_view text) {
    if (text.empty() || !hasSentenceEmbedding()) return std::nullopt;
    const std::string lowered = unicode::lowercased(text);
    std::optional<std::vector<double>> vector;
    if (sentenceEmbedding_) {
        vector = sentenceEmbedding_(lowered);
    } else if (auto floats = embedder_.embed(lowered)) {
        vector.emplace(floats->begin(), floats->end());
    }
    if (!vector)
        platform::logDetailLine("⚠️ EmbeddingService: Failed to generate embedding for: " +
                                unicode::prefixCharacters(text, 50));
    return vector;
}

// Looks the text up among the remembered ones and runs the model when it is missing. The text
// itself is the key, so a topic whose keywords, name or summary change within the first 300
// characters gets a new vector without any clearing.
std::optional<std::vector<float>> EmbeddingService::rankedTopicVector(const std::string& text) {
    {
        std::lock_guard lock(topicMutex_);
        if (auto found = rankedTopicVectors_.find(text); found != rankedTopicVectors_.end()) return found->second;
    }
    // The model runs between the two locks, so other topic operations need not wait for it. Two
    // threads may embed the same text at once; emplace then keeps the vector that came first.
    auto vector = embedder_.embed(text);
    if (!vector) return std::nullopt;
    std::lock_guard lock(topicMutex_);
    if (rankedTopicVectors_.size() >= kRememberedTopicTexts) rankedTopicVectors_.clear();
    rankedTopicVectors_.emplace(text, *vector);
    return vector;
}

std::vector<EmbeddingService::MatchResult> EmbeddingService::findMatches(std::string_view query,
                                                                         const std::vector<TopicText>& topics,
                                                                         int limit) {
    // The two searches score on different scales: the embedder's accepts from 0.05, the stored
    // vectors' from 0.25 or 0.35, so their scores should not be mixed.
    if (embedder_.isAvailable()) return findMatchesWithEmbedder(query, topics, limit);
    return findMatchesWithStoredVectors(query, topics, limit);
}

std::vector<EmbeddingService::MatchResult> EmbeddingService::findMatchesWithEmbedder(
    std::string_view query, const std::vector<TopicText>& topics, int limit) {
    const auto queryVector = embedder_.embed(query);
    if (!queryVector) {
        platform::logLine("⚠️ EmbeddingService: MiniLM failed to embed query, falling back to stored topic vectors");
        return findMatchesWithStoredVectors(query, topics, limit);
    }
    const auto words = queryWords(query);
    std::vector<Candidate> candidates;
    for (const auto& topic : topics) {
        if (topic.isDeleted) continue;
        const std::string text = rankedTopicText(topic);
        const auto topicVector = rankedTopicVector(text);
        // A topic whose text cannot be embedded is left out, even if the query's words occur in
        // it.
        if (!topicVector) continue;
        const double raw = MiniLMEmbeddingService::cosineSimilarity(*queryVector, *topicVector);
        const std::string loweredText = unicode::lowercased(text);
        const std::string keywords = unicode::lowercased(topic.semanticKeywords);
        const std::string name = unicode::lowercased(topic.name);
        const std::string summary = unicode::lowercased(topic.contentSummary);
        double boost = 0;
        // Chooses the formula for the score below. When no word was found, a raw similarity above
        // 0.06 is halved: 0.2 becomes 0.1 and passes the minimum of 0.05, while 0.08 becomes 0.04
        // and does not.
        bool matched = false;
        for (const auto& word : words) {
            if (unicode::characterCount(word) <= 2) continue;
            const std::pair<const std::string*, double> tests[] = {
                {&loweredText, 0.3}, {&keywords, 0.15}, {&name, 0.1}, {&summary, 0.05}};
            for (const auto& [haystack, bonus] : tests) {
                if (!holdsWord(*haystack, word)) continue;
                // The bonuses add up, so one word can count in several texts. A word from the name
                // also lies in the joined text, unless the cut removed it, and so adds 0.3 + 0.1;
                // with a raw similarity of 0.2 the score is 0.6.
                boost += bonus;
                matched = true;
            }
        }
        // Single precision, as the embedder's own arithmetic.
        const float score = matched ? static_cast<float>(raw + boost)
                                    : (raw > 0.06 ? static_cast<float>(raw * 0.5) : static_cast<float>(raw));
        candidates.push_back({topic.branchId, topic.name, raw, score});
    }
    // passingMatches stops at the limit, so the candidates must be sorted before it sees them.
    sortByScore(candidates);
    platform::logDetailLine("🔍 MiniLM branch search for '" + std::string(query) + "' - top 5 results:");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, candidates.size()); ++i)
        platform::logDetailLine(topicLogLine("  %d. %.3f (raw: %.3f) - %s", static_cast<int>(i + 1),
                                             candidates[i].score, candidates[i].raw,
                                             unicode::prefixCharacters(candidates[i].name, 40).c_str()));
    return passingMatches(query, candidates, kEmbedderMinimumScore, limit, "MiniLM");
}

std::vector<EmbeddingService::MatchResult> EmbeddingService::findMatchesWithStoredVectors(
    std::string_view query, const std::vector<TopicText>& topics, int limit) {
    if (!hasSentenceEmbedding()) {
        platform::logLine("⚠️ EmbeddingService: Model not available for matching");
        return {};
    }
    const auto queryVector = embed(query);
    if (!queryVector) {
        platform::logDetailLine("⚠️ EmbeddingService: Failed to generate query embedding for: " + std::string(query));
        return {};
    }
    const auto words = queryWords(query);
    std::vector<Candidate> candidates;
    for (const auto& topic : topics) {
        std::optional<std::vector<double>> topicVector = branchEmbedding(topic.branchId);
        if (!topicVector) {
            // A topic without a stored vector gets one from its name and summary, so that it can
            // be ranked now. A call of updateBranchEmbedding replaces it with one made from
            // storedTopicText.
            const std::string text = unicode::lowercased(topic.name + " " + topic.contentSummary);
            topicVector = embed(text);
            if (!topicVector) continue;
            // Kept in memory; the file gets it with the next save.
            std::lock_guard lock(topicMutex_);
            branchEmbeddings_[topic.branchId] = *topicVector;
        }
        double score = cosineSimilarity(*queryVector, *topicVector);
        const std::string keywords = unicode::lowercased(topic.semanticKeywords);
        const std::string name = unicode::lowercased(topic.name);
        const std::string summary = unicode::lowercased(topic.contentSummary);
        for (const auto& word : words) {
            if (unicode::characterCount(word) <= 2) continue;
            // The tests form a chain, so a word earns at most one bonus, the highest: found in
            // both keywords and name it adds 0.15, not 0.25. In findMatchesWithEmbedder the
            // bonuses add up instead.
            if (holdsWord(keywords, word)) {
                score += 0.15;
                platform::logDetailLine("🔍 EmbeddingService: Keyword boost for '" + topic.name +
                                        "' in 'keywords' (word: " + word + ")");
            } else if (holdsWord(name, word)) {
                score += 0.1;
                platform::logDetailLine("🔍 EmbeddingService: Keyword boost for '" + topic.name +
                                        "' in 'name' (word: " + word + ")");
            } else if (holdsWord(summary, word)) {
                score += 0.05;
            }
        }
        candidates.push_back({topic.branchId, topic.name, score, score});
    }
    sortByScore(candidates);
    // Short words that earn no bonus still count here: "go to shop" has three words and needs
    // 0.35, "go shop" has two and needs 0.25.
    const double threshold = words.size() < kShortQueryWordLimit ? kShortQueryThreshold : kMinimumThreshold;
    std::string best;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, candidates.size()); ++i)
        best += (i ? ", " : "") + candidates[i].name + topicLogLine(": %.3f", candidates[i].score);
    platform::logDetailLine(topicLogLine("🔍 Stored-vector branch search for '%s' (threshold: %.2f): %s",
                                         unicode::prefixCharacters(query, 30).c_str(), threshold, best.c_str()));
    return passingMatches(query, candidates, threshold, limit, "Stored vectors");
}

const std::vector<std::pair<std::string, std::vector<double>>>& EmbeddingService::genericTermEmbeddings() {
    // Called with `topicMutex_` held.
    if (!genericTermEmbeddings_) {
        // The empty list is set up first, so a term that fails to embed is left out and not tried
        // again until useSentenceEmbedding resets the list. Callers must cope with a short or
        // empty one.
        genericTermEmbeddings_.emplace();
        for (const char* term : kGenericTerms)
            if (auto vector = embed(term)) genericTermEmbeddings_->emplace_back(term, std::move(*vector));
    }
    return *genericTermEmbeddings_;
}

bool EmbeddingService::isSpecificTerm(std::string_view term) {
    // When nothing can be compared the answer is true, so a missing model does not make terms look
    // generic.
    if (!hasSentenceEmbedding()) return true;
    // This embedding runs before the lock is taken. The first call then embeds the generic terms
    // with the lock held, and other operations that need the lock wait for that.
    const auto vector = embed(term);
    if (!vector) return true;
    std::lock_guard lock(topicMutex_);
    const auto& generic = genericTermEmbeddings();
    if (generic.empty()) return true;
    std::string bestTerm;
    // Starting from 0 means that a term with no positive similarity counts as specific, with an
    // empty bestTerm in the log line.
    double bestSimilarity = 0;
    for (const auto& [genericTerm, genericVector] : generic) {
        const double similarity = cosineSimilarity(*vector, genericVector);
        if (similarity > bestSimilarity) {
            bestSimilarity = similarity;
            bestTerm = genericTerm;
        }
    }
    const bool specific = bestSimilarity < kSpecificTermLimit;
    platform::logDetailLine(topicLogLine("🔍 EmbeddingService: Term '%s' - most similar to generic '%s' (%.3f), "
                                         "isSpecific: %s",
                                         std::string(term).c_str(), bestTerm.c_str(), bestSimilarity,
                                         specific ? "YES" : "NO"));
    return specific;
}

void EmbeddingService::updateBranchEmbedding(const TopicText& topic) {
    if (!hasSentenceEmbedding()) return;
    const std::string text = storedTopicText(topic);
    platform::logDetailLine("📊 EmbeddingService: Embedding text for '" + topic.name + "' (" +
                            std::to_string(unicode::characterCount(text)) + " chars): " + text);
    auto vector = embed(text);
    if (!vector) return;
    std::lock_guard lock(topicMutex_);
    // Loading has to come first: the save below writes the whole map, and vectors that were still
    // in the file alone would be lost.
    loadTopicCacheLocked();
    branchEmbeddings_[topic.branchId] = std::move(*vector);
    platform::logDetailLine("📊 EmbeddingService: Updated embedding for branch '" + topic.name + "' (keywords: " +
                            (topic.semanticKeywords.empty() ? std::string("none")
                                                            : unicode::prefixCharacters(topic.semanticKeywords, 50)) +
                            ")");
    // A failed write is logged there and the vector stays in memory for the next save, so the
    // result is not used.
    saveCacheLocked();
}

void EmbeddingService::updateAllBranchEmbeddings(const std::vector<TopicText>& topics) {
    if (!hasSentenceEmbedding() || topics.empty()) return;
    int updated = 0;
    for (const auto& topic : topics) {
        // branchEmbedding and updateBranchEmbedding take topicMutex_ themselves, so this loop must
        // not hold it.
        if (topic.isDeleted || branchEmbedding(topic.branchId)) continue;
        updateBranchEmbedding(topic);
        ++updated;
    }
    if (updated > 0) platform::logLine(topicLogLine("📊 EmbeddingService: Updated %d branch embeddings", updated));
}

void EmbeddingService::removeBranchEmbedding(const Uuid& branchId) {
    std::lock_guard lock(topicMutex_);
    // Without loading first, a vector that is in the file alone would not be erased and would come
    // back with a later load.
    loadTopicCacheLocked();
    if (branchEmbeddings_.erase(branchId) > 0) saveCacheLocked();
}

std::optional<std::vector<double>> EmbeddingService::branchEmbedding(const Uuid& branchId) {
    std::lock_guard lock(topicMutex_);
    loadTopicCacheLocked();
    const auto found = branchEmbeddings_.find(branchId);
    if (found == branchEmbeddings_.end()) return std::nullopt;
    // The caller gets a copy, which it can use without the lock while another thread changes the
    // map.
    return found->second;
}

void EmbeddingService::useSentenceEmbedding(SentenceEmbedding embedding) {
    std::lock_guard lock(topicMutex_);
    sentenceEmbedding_ = std::move(embedding);
    // Vectors of two different embeddings cannot be compared, so the generic ones are made anew at
    // the next use. rankedTopicVectors_ can stay, as it is filled from embedder_ alone.
    genericTermEmbeddings_.reset();
}

bool EmbeddingService::saveCache() {
    std::lock_guard lock(topicMutex_);
    loadTopicCacheLocked();
    return saveCacheLocked();
}

void EmbeddingService::loadTopicCacheLocked() {
    if (topicCacheLoaded_) return;
    // Set before the reading, so a missing or unreadable file is tried once and not again at each
    // call. The caller holds topicMutex_, which guards this flag too.
    topicCacheLoaded_ = true;
    if (topicCacheFile_.empty()) return;
    std::error_code error;
    if (!std::filesystem::exists(topicCacheFile_, error)) {
        platform::logLine("📂 EmbeddingService: No cache file found");
        return;
    }
    const auto contents = platform::readFile(topicCacheFile_);
    if (!contents) {
        platform::logLine("❌ EmbeddingService: Failed to load cache: the file could not be read");
        return;
    }
    // With exceptions off, broken JSON gives a discarded value, which is not an object, so the
    // test below catches it together with JSON of another kind.
    const auto decoded = nlohmann::json::parse(*contents, nullptr, /*allow_exceptions=*/false);
    if (!decoded.is_object()) {
        platform::logLine("❌ EmbeddingService: Failed to load cache: not a JSON object of topic vectors");
        return;
    }
    // Filled apart from branchEmbeddings_, so a bad vector halfway through leaves that map as it
    // was. A value that is no array of numbers rejects the whole file, while a key that does not
    // parse as a Uuid costs just its own entry.
    std::unordered_map<Uuid, std::vector<double>> loaded;
    for (const auto& [key, value] : decoded.items()) {
        if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_number(); })) {
            platform::logLine("❌ EmbeddingService: Failed to load cache: a vector is not an array of numbers");
            return;
        }
        const auto id = Uuid::parse(key);
        if (!id) continue;
        loaded[*id] = value.get<std::vector<double>>();
    }
    // Vectors computed before the file was read are newer than the file's.
    for (auto& [id, vector] : branchEmbeddings_) loaded[id] = std::move(vector);
    branchEmbeddings_ = std::move(loaded);
    platform::logLine(topicLogLine("📂 EmbeddingService: Loaded %d embeddings from cache",
                                   static_cast<int>(branchEmbeddings_.size())));
}

bool EmbeddingService::saveCacheLocked() {
    // Without a file, keeping the vectors in memory is the whole job, so this counts as success.
    if (topicCacheFile_.empty()) return true;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, vector] : branchEmbeddings_) object[id.toString()] = vector;
    try {
        platform::writeFileAtomically(topicCacheFile_, object.dump());
    } catch (const std::exception& error) {
        platform::logLine(std::string("❌ EmbeddingService: Failed to save cache: ") + error.what());
        return false;
    }
    platform::logLine(topicLogLine("💾 EmbeddingService: Saved %d embeddings to cache",
                                   static_cast<int>(branchEmbeddings_.size())));
    return true;
}

platform::SerialWorker& EmbeddingService::topicWorker() {
    // This has its own mutex because topicMutex_ can be held during a file write or a model run,
    // and the main thread comes here to queue work. The reference stays valid after the unlock, as
    // the worker is not replaced while the service lives.
    std::lock_guard lock(topicWorkerMutex_);
    if (!topicWorker_) topicWorker_ = std::make_unique<platform::SerialWorker>("topic-match");
    return *topicWorker_;
}

void EmbeddingService::queueBranchEmbeddingUpdate(TopicText topic) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!hasSentenceEmbedding()) return;
    // The job owns its copy of the topic, so it does not depend on the Branch it was made from.
    topicWorker().submit([this, topic = std::move(topic)] { updateBranchEmbedding(topic); });
}

void EmbeddingService::waitUntilTopicsIdle() {
    std::unique_lock lock(topicWorkerMutex_);
    if (!topicWorker_) return;
    auto& worker = *topicWorker_;
    // Unlocked before waiting, as a thread that calls topicWorker() to queue a job would otherwise
    // be blocked until the queue is empty.
    lock.unlock();
    worker.waitUntilIdle();
}

}  // namespace ombrel
