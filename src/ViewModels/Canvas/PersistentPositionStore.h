#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Date.h"
#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// A layout kept across runs, with the canvas size it was computed for.
struct StoredLayout {
    GlobalPositions positions;
    Size canvasSize;
};

/// The persistent position cache as the canvas sees it. Layouts are named by their
/// raw text ("compact", "radial", …). Main thread; storing never waits for the disk.
class PersistentPositionStore {
public:
    virtual ~PersistentPositionStore() = default;
    virtual std::optional<StoredLayout> load(std::int64_t hash, std::string_view layout) = 0;
    virtual void store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout,
                       const Date& validAt, Size canvasSize) = 0;
};

/// The store over the process-wide `CMPositionCacheService`.
class CMPositionCacheStore final : public PersistentPositionStore {
public:
    std::optional<StoredLayout> load(std::int64_t hash, std::string_view layout) override;
    void store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout, const Date& validAt,
               Size canvasSize) override;
};

}  // namespace ombrel
