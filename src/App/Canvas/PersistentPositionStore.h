#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <sigc++/connection.h>

#include "Platform/Date.h"
#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// A layout kept across runs, with the canvas size it was computed for.
struct StoredLayout {
    GlobalPositions positions;
    Size canvasSize;
};

/// The persistent position cache as the canvas sees it. Layouts are named by their
/// raw text ("compact", "radial", …). Main thread; neither loading nor storing waits for
/// the disk.
class PersistentPositionStore {
public:
    virtual ~PersistentPositionStore() = default;
    /// The layout when it is at hand. Otherwise the stored one may be read in the
    /// background: `onArrived` is then called (on the main thread) once `load` answers it.
    virtual std::optional<StoredLayout> load(std::int64_t hash, std::string_view layout) = 0;
    virtual void store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout,
                       const Date& validAt, Size canvasSize) = 0;
    std::function<void()> onArrived;
};

/// The store over the process-wide `CMPositionCacheService`.
class CMPositionCacheStore final : public PersistentPositionStore {
public:
    CMPositionCacheStore();
    ~CMPositionCacheStore() override;
    CMPositionCacheStore(const CMPositionCacheStore&) = delete;
    CMPositionCacheStore& operator=(const CMPositionCacheStore&) = delete;
    std::optional<StoredLayout> load(std::int64_t hash, std::string_view layout) override;
    void store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout, const Date& validAt,
               Size canvasSize) override;

private:
    sigc::connection arrivals_;
};

}  // namespace ombrel
