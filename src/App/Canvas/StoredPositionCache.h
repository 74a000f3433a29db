#pragma once

#include <memory>

namespace ombrel {

class PersistentPositionStore;

/// A window's hold on the position cache kept across runs (`CMPositionCacheStore`):
/// owns the store its canvas reads layouts from and keeps them in. Main thread.
class StoredPositionCache {
public:
    StoredPositionCache();
    ~StoredPositionCache();
    StoredPositionCache(const StoredPositionCache&) = delete;
    StoredPositionCache& operator=(const StoredPositionCache&) = delete;

    PersistentPositionStore* store() const;

private:
    std::unique_ptr<PersistentPositionStore> store_;
};

}  // namespace ombrel
