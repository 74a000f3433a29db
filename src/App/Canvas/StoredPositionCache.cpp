/*
 * Creates the concrete store and destroys it here, where the type is complete, as the unique_ptr's
 * deleter requires.
 */
#include "App/Canvas/StoredPositionCache.h"

#include "App/Canvas/PersistentPositionStore.h"

namespace ombrel {

StoredPositionCache::StoredPositionCache() : store_(std::make_unique<CMPositionCacheStore>()) {}

StoredPositionCache::~StoredPositionCache() = default;

PersistentPositionStore* StoredPositionCache::store() const { return store_.get(); }

}  // namespace ombrel
