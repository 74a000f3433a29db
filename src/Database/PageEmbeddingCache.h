#pragma once

#include "Platform/Task.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace ombrel {

/// The in-memory matrix of page vectors behind semantic page search. One row per
/// embedded page, every row L2-normalised, all rows in one contiguous row-major
/// float matrix so that scoring is one pass over memory.
///
/// Every member except `shared()` and `normalizedRow` must be used with `lock()`
/// held (the `...Locked` functions expect the caller to hold it; `topMatches` takes
/// it itself). Thread-safe in that sense; may be used from any thread.
class PageEmbeddingCache {
public:
    struct AttributeRow {
        Uuid pageId;
        std::int64_t mapId = 0;
        /// The page, its site node, its topic or its map is soft-deleted.
        bool isDeleted = false;
    };

    struct Hit {
        Uuid pageId;
        float score = 0.0f;  // cosine similarity
    };

    using AttributeLoader = std::function<std::vector<AttributeRow>()>;
    using VectorLoader =
        std::function<std::unordered_map<Uuid, std::vector<float>>(const std::vector<Uuid>& pageIds)>;

    PageEmbeddingCache() = default;
    PageEmbeddingCache(const PageEmbeddingCache&) = delete;
    PageEmbeddingCache& operator=(const PageEmbeddingCache&) = delete;

    /// The process-wide cache, created empty on first use.
    static PageEmbeddingCache& shared();

    /// The plain (non-recursive) lock guarding everything below.
    std::mutex& lock() { return lock_; }

    /// Brings the cache in step with the database when `currentChanges` differs from
    /// the change count of the last reconciliation: re-reads every embedded page's map
    /// and deletion flag, drops pages no longer listed and appends the vectors of new
    /// ones. Loader failures and cancellation (`CancelledError`) propagate and leave
    /// the change count of the last reconciliation as it was.
    void reconcileLocked(std::int64_t currentChanges, const AttributeLoader& loadAttributes,
                         const VectorLoader& loadVectors, const platform::CancellationToken& cancel = {});

    /// The ranking of semantic search: reconciles, then scores every row against the
    /// normalised query and answers the best `limit` rows (stable on ties), leaving out
    /// deleted rows unless `includeDeleted` and rows of other maps when `mapId` is given.
    /// Takes `lock()` itself. Cancellation is checked while reconciling and scoring.
    std::vector<Hit> topMatches(std::span<const float> queryEmbedding, int limit, bool includeDeleted,
                                std::optional<std::int64_t> mapId, std::int64_t currentChanges,
                                const AttributeLoader& loadAttributes, const VectorLoader& loadVectors,
                                const platform::CancellationToken& cancel = {});

    /// A page's vector was rewritten: its row, when the page has one and the vector is
    /// as long as the rows, takes the new vector (normalised); otherwise nothing changes
    /// (the next reconciliation picks up a new page). Takes `lock()` itself: callers
    /// must hold no database lock while calling it, since a running search holds this
    /// lock while it reads the database.
    void noteEmbeddingUpserted(const Uuid& pageId, std::span<const float> vector);

    /// The vector divided by its L2 norm; a vector whose squared sum is not above 0
    /// comes back unchanged.
    static std::vector<float> normalizedRow(std::span<const float> vector);

    // Read access (lock held).
    std::size_t rowCountLocked() const { return pageIds_.size(); }
    int dimensionLocked() const { return dimension_; }
    const std::vector<Uuid>& pageIdsLocked() const { return pageIds_; }
    std::span<const float> rowLocked(std::size_t row) const {
        return {vectors_.data() + row * static_cast<std::size_t>(dimension_), static_cast<std::size_t>(dimension_)};
    }
    bool isDeletedLocked(std::size_t row) const { return deleted_[row] != 0; }
    std::int64_t mapIdLocked(std::size_t row) const { return mapIds_[row]; }
    std::int64_t reconciledAtChangesLocked() const { return reconciledAtChanges_; }

    /// Empties the cache (tests and benchmarks).
    void resetLocked();

private:
    std::mutex lock_;
    std::vector<Uuid> pageIds_;
    std::unordered_map<Uuid, std::size_t> rowIndex_;
    std::vector<float> vectors_;
    std::vector<std::int64_t> mapIds_;
    std::vector<std::uint8_t> deleted_;
    int dimension_ = 0;
    std::int64_t reconciledAtChanges_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace ombrel
