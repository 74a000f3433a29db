/*
 * Holds page vectors in memory as unit-length rows and ranks them against a query by dot product.
 * A search takes the lock, lets the two loaders bring the rows up to date if the change count
 * differs, then scores, filters and sorts. One row number addresses pageIds_, mapIds_, deleted_
 * and a dimension_-wide stretch of vectors_, and rowIndex_ leads from an id to that number, so
 * these five must change together. Reconciling does not reload the vector of a page that already
 * has a row; noteEmbeddingUpserted brings in a rewritten one.
 */
#include "Database/PageEmbeddingCache.h"

#include "Platform/Log.h"
#include "Platform/VectorMath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

namespace ombrel {

namespace {

// Loop steps between two looks at the cancellation token; the last one is also the number of rows
// scored in one slice.
constexpr std::size_t kAttributeCheckEvery = 4096;
constexpr std::size_t kVectorCheckEvery = 1024;
constexpr std::size_t kScoreCheckEvery = 4096;

// The arguments pass through C varargs, so strings must come in as c_str(). Text beyond 511 bytes
// is cut off, not overrun.
std::string formatLine(const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

PageEmbeddingCache& PageEmbeddingCache::shared() {
    static PageEmbeddingCache instance;
    return instance;
}

std::vector<float> PageEmbeddingCache::normalizedRow(std::span<const float> vector) {
    // Summed in double, where the square of a large or tiny float neither overflows nor vanishes.
    // For (3, 4) the sum is 25 and the scale 0.2, giving (0.6, 0.8).
    double sum = 0.0;
    for (float v : vector) sum += static_cast<double>(v) * static_cast<double>(v);
    std::vector<float> out(vector.begin(), vector.end());
    // Written as a negation so that a NaN sum leaves here too, along with the zero vector, which
    // would divide by zero.
    if (!(sum > 0.0)) return out;
    const float scale = static_cast<float>(1.0 / std::sqrt(sum));
    for (float& v : out) v *= scale;
    return out;
}

void PageEmbeddingCache::noteEmbeddingUpserted(const Uuid& pageId, std::span<const float> vector) {
    std::lock_guard guard(lock_);
    const auto row = rowIndex_.find(pageId);
    // The length test keeps the copy below inside the page's own row; a longer vector would run
    // into the next one.
    if (row == rowIndex_.end() || dimension_ == 0 || vector.size() != static_cast<std::size_t>(dimension_)) return;
    const auto normalized = normalizedRow(vector);
    std::copy(normalized.begin(), normalized.end(),
              vectors_.begin() + static_cast<std::ptrdiff_t>(row->second * static_cast<std::size_t>(dimension_)));
}

void PageEmbeddingCache::resetLocked() {
    pageIds_.clear();
    rowIndex_.clear();
    vectors_.clear();
    mapIds_.clear();
    deleted_.clear();
    dimension_ = 0;
    // The lowest value stands for "never reconciled", so the next change count differs from it and
    // triggers a full load.
    reconciledAtChanges_ = std::numeric_limits<std::int64_t>::min();
}

void PageEmbeddingCache::reconcileLocked(std::int64_t currentChanges, const AttributeLoader& loadAttributes,
                                         const VectorLoader& loadVectors, const platform::CancellationToken& cancel) {
    // Tested for equality, not order: a count lower than the last one also causes a new read.
    if (currentChanges == reconciledAtChanges_) return;
    const auto started = std::chrono::steady_clock::now();

    const std::vector<AttributeRow> attributes = loadAttributes();

    std::unordered_set<Uuid> listed;
    listed.reserve(attributes.size());
    std::vector<AttributeRow> fresh;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (i % kAttributeCheckEvery == 0) cancel.throwIfCancelled();
        const AttributeRow& row = attributes[i];
        // A page listed twice counts once, with the values of its first row. This also keeps fresh
        // free of duplicates, on which the count below relies.
        if (!listed.insert(row.pageId).second) continue;
        if (auto it = rowIndex_.find(row.pageId); it != rowIndex_.end()) {
            // Known pages are updated in place. If a cancellation stops the loop halfway, the old
            // change count stands and the next call goes over them all again.
            mapIds_[it->second] = row.mapId;
            deleted_[it->second] = row.isDeleted ? 1 : 0;
        } else {
            fresh.push_back(row);
        }
    }

    // Drop the rows of pages that lost their embedding (or their row), keeping order.
    if (listed.size() - fresh.size() != pageIds_.size()) {
        // Listed minus fresh is the number of cached pages still present. With 10 cached, 12
        // listed and 3 of them fresh, 9 remain, so one row has to go.
        const std::size_t dim = static_cast<std::size_t>(dimension_);
        std::size_t kept = 0;
        for (std::size_t r = 0; r < pageIds_.size(); ++r) {
            if (!listed.contains(pageIds_[r])) continue;
            // Rows move only towards the front, so the target row lies wholly before the source
            // row and the two never overlap.
            if (kept != r) {
                pageIds_[kept] = pageIds_[r];
                mapIds_[kept] = mapIds_[r];
                deleted_[kept] = deleted_[r];
                std::copy_n(vectors_.begin() + static_cast<std::ptrdiff_t>(r * dim), dim,
                            vectors_.begin() + static_cast<std::ptrdiff_t>(kept * dim));
            }
            ++kept;
        }
        pageIds_.resize(kept);
        mapIds_.resize(kept);
        deleted_.resize(kept);
        vectors_.resize(kept * dim);
        // Every row behind a dropped one has a new number, so the index is built again from the
        // compacted ids.
        rowIndex_.clear();
        for (std::size_t r = 0; r < kept; ++r) rowIndex_.emplace(pageIds_[r], r);
    }

    std::size_t added = 0;
    if (!fresh.empty()) {
        std::vector<Uuid> ids;
        ids.reserve(fresh.size());
        for (const auto& row : fresh) ids.push_back(row.pageId);
        const auto loaded = loadVectors(ids);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (i % kVectorCheckEvery == 0) cancel.throwIfCancelled();
            const auto it = loaded.find(fresh[i].pageId);
            // A listed page without a loaded vector gets no row, so the next reconciliation counts
            // it as fresh and asks for it again.
            if (it == loaded.end() || it->second.empty()) continue;
            const std::vector<float>& vector = it->second;
            // A width of 0 means no vector has set it yet; the first one does, and later vectors
            // of another length are skipped.
            if (dimension_ == 0) dimension_ = static_cast<int>(vector.size());
            if (static_cast<int>(vector.size()) != dimension_) {
                platform::logLine(formatLine("⚠️ PageEmbeddingCache: skipping page %s — dimension %d ≠ %d",
                                             fresh[i].pageId.toString().c_str(), static_cast<int>(vector.size()),
                                             dimension_));
                continue;
            }
            const auto normalised = normalizedRow(vector);
            vectors_.insert(vectors_.end(), normalised.begin(), normalised.end());
            // The index entry goes in before the id is appended, while size() is still the number
            // of the new row.
            rowIndex_.emplace(fresh[i].pageId, pageIds_.size());
            pageIds_.push_back(fresh[i].pageId);
            mapIds_.push_back(fresh[i].mapId);
            deleted_.push_back(fresh[i].isDeleted ? 1 : 0);
            ++added;
        }
    }

    // Set last: after a throw above, the old count makes the next call reconcile again, and rows
    // already appended are then found as known.
    reconciledAtChanges_ = currentChanges;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (added > 0 || ms > 50.0) {
        const double mib = static_cast<double>(vectors_.size()) * 4.0 / (1024.0 * 1024.0);
        platform::logLine(formatLine("🔍 PageEmbeddingCache: reconciled %d pages (%d new) in %.0fms (~%.1f MB)",
                                     static_cast<int>(pageIds_.size()), static_cast<int>(added), ms, mib));
    }
}

std::vector<PageEmbeddingCache::Hit> PageEmbeddingCache::topMatches(
    std::span<const float> queryEmbedding, int limit, bool includeDeleted, std::optional<std::int64_t> mapId,
    std::int64_t currentChanges, const AttributeLoader& loadAttributes, const VectorLoader& loadVectors,
    const platform::CancellationToken& cancel) {
    std::lock_guard guard(lock_);
    reconcileLocked(currentChanges, loadAttributes, loadVectors, cancel);

    const std::size_t rows = pageIds_.size();
    // Returning for a limit below 1 also protects the cast to size_t further down, where a
    // negative number would become huge.
    if (rows == 0 || limit < 1) return {};
    if (static_cast<int>(queryEmbedding.size()) != dimension_) {
        platform::logLine(formatLine("⚠️ PageEmbeddingCache: query dimension %d ≠ cached %d — returning no matches",
                                     static_cast<int>(queryEmbedding.size()), dimension_));
        return {};
    }

    const std::vector<float> query = normalizedRow(queryEmbedding);
    const std::size_t dim = static_cast<std::size_t>(dimension_);

    // One matrix-vector product over the contiguous matrix, in slices between which a
    // cancelled search stops.
    std::vector<float> similarity(rows, 0.0f);
    const float* matrix = vectors_.data();
    for (std::size_t r = 0; r < rows; r += kScoreCheckEvery) {
        cancel.throwIfCancelled();
        // The last slice is shorter: 10000 rows are scored as 4096, 4096 and 1808. Both sides have
        // unit length, so each product is the cosine.
        platform::matrixVectorProduct(matrix + r * dim, std::min(kScoreCheckEvery, rows - r), dim, query.data(),
                                      similarity.data() + r);
    }

    struct Candidate {
        std::size_t row;
        float key;  // similarity, NaN ranked last
    };
    std::vector<Candidate> candidates;
    candidates.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // Rows are filtered before the sort, so the limit counts only pages the caller may get.
        if (!includeDeleted && deleted_[r] != 0) continue;
        if (mapId && mapIds_[r] != *mapId) continue;
        const float s = similarity[r];
        // NaN compares false with everything and would break the ordering that the sort requires;
        // minus infinity puts such rows last.
        candidates.push_back({r, std::isnan(s) ? -std::numeric_limits<float>::infinity() : s});
    }

    // Larger first; equal similarities keep row order (same result as a stable sort).
    const auto better = [](const Candidate& a, const Candidate& b) {
        // partial_sort is not stable by itself; the row number as second key settles ties.
        return a.key > b.key || (a.key == b.key && a.row < b.row);
    };
    const std::size_t keep = std::min(candidates.size(), static_cast<std::size_t>(limit));
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);

    std::vector<Hit> hits;
    hits.reserve(keep);
    // The score is taken from similarity, not from the sort key, so a row ranked last for NaN
    // reports NaN.
    for (std::size_t i = 0; i < keep; ++i)
        hits.push_back({pageIds_[candidates[i].row], similarity[candidates[i].row]});
    return hits;
}

}  // namespace ombrel
