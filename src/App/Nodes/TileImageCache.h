#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace ombrel {

/// Which cached picture of a page a tile shows.
enum class TileImageKind { hero, thumbnail, live };

/// What a reduced tile image is made from: a page address, the kind of picture and
/// the revision of that picture (a new screenshot of the same page is a new revision).
struct TileImageKey {
    std::string pageAddress;
    TileImageKind kind = TileImageKind::thumbnail;
    std::uint64_t revision = 0;
    auto operator<=>(const TileImageKey&) const = default;
};

/// A pixel size.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

namespace TileImageSizing {

/// The size a tile image must cover: a 140 × 110 card at twice the sharpest screen's
/// scale factor (4 when there is no screen or the factor is not usable).
PixelSize targetPixelSize(std::optional<double> largestScreenScale);
/// The reduced size of a w × h picture that still covers the target (scaled to
/// cover, truncated, at least 1 × 1); none when the picture needs no reduction or has
/// no pixels.
std::optional<PixelSize> reducedSize(PixelSize source, PixelSize target);

}  // namespace TileImageSizing

/// The reduced images of page pictures, kept by what they were made from (never by an
/// object's address, which a later picture may reuse). Bounded: past `capacity` the
/// least recently asked-for image goes. A newer revision of a page's picture replaces
/// the older one, and `sourceRemoved` lets go of a page's images when its pictures go.
/// Any thread.
template <typename Image>
class TileImageCache {
public:
    using ImagePtr = std::shared_ptr<const Image>;

    explicit TileImageCache(std::size_t capacity = 256) : capacity_(capacity == 0 ? 1 : capacity) {}

    /// The reduced image for the key, made with `reduce` on a miss (outside the lock).
    /// `reduce` returning null keeps nothing and answers null.
    ImagePtr tileImage(const TileImageKey& key, const std::function<ImagePtr()>& reduce) {
        {
            std::lock_guard lock(lock_);
            auto it = entries_.find(key);
            if (it != entries_.end()) {
                order_.splice(order_.begin(), order_, it->second.position);
                return it->second.image;
            }
        }
        ImagePtr made = reduce ? reduce() : nullptr;
        if (!made) return nullptr;
        std::lock_guard lock(lock_);
        // Older revisions of the same picture are gone for good.
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.pageAddress == key.pageAddress && it->first.kind == key.kind &&
                it->first.revision < key.revision) {
                order_.erase(it->second.position);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        auto existing = entries_.find(key);
        if (existing != entries_.end()) return existing->second.image;  // a concurrent maker won
        order_.push_front(key);
        entries_.emplace(key, Entry{made, order_.begin()});
        while (entries_.size() > capacity_) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
        return made;
    }

    /// Forgets every image made from the page's pictures.
    void sourceRemoved(const std::string& pageAddress) {
        std::lock_guard lock(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->first.pageAddress == pageAddress) {
                order_.erase(it->second.position);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void clear() {
        std::lock_guard lock(lock_);
        entries_.clear();
        order_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(lock_);
        return entries_.size();
    }
    bool contains(const TileImageKey& key) const {
        std::lock_guard lock(lock_);
        return entries_.count(key) > 0;
    }

private:
    struct Entry {
        ImagePtr image;
        typename std::list<TileImageKey>::iterator position;
    };
    std::size_t capacity_;
    mutable std::mutex lock_;
    std::map<TileImageKey, Entry> entries_;
    std::list<TileImageKey> order_;  // most recent first
};

}  // namespace ombrel
