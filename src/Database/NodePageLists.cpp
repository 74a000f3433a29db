#include "Database/NodePageLists.h"

#include <iterator>
#include <new>
#include <thread>

namespace ombrel::db {

namespace {

constexpr std::uint8_t kListNotMade = 0;
constexpr std::uint8_t kListBeingMade = 1;
constexpr std::uint8_t kListMade = 2;
constexpr std::uint8_t kListFailed = 3;

}  // namespace

NodePageLists::NodePageLists(std::vector<std::uint32_t> counts)
    : counts_(std::move(counts)), taken_(counts_.size()), made_(counts_.size()), lists_(counts_.size()) {}

void NodePageLists::make(std::uint32_t node) {
    auto& made = made_[node];
    std::uint8_t state = made.load(std::memory_order_acquire);
    if (state == kListMade) return;
    if (state == kListNotMade && made.compare_exchange_strong(state, kListBeingMade, std::memory_order_acquire)) {
        try {
            lists_[node].resize(counts_[node]);
        } catch (...) {
            made.store(kListFailed, std::memory_order_release);
            throw;
        }
        made.store(kListMade, std::memory_order_release);
        return;
    }
    // The other reader is making it: a few records, or a list that failed to be made.
    while ((state = made.load(std::memory_order_acquire)) == kListBeingMade) std::this_thread::yield();
    if (state == kListFailed) throw std::bad_alloc();
}

NodePageLists::Filler::Filler(NodePageLists& lists, End end) : lists_(&lists), end_(end), placed_(lists.nodeCount(), 0) {}

void NodePageLists::Filler::dropUnkept() {
    // An unkept slot is simply the next one again; an unkept record aside goes.
    if (pending_ == Pending::aside) aside_.pop_back();
    if (pending_ == Pending::outside) outside_.pop_back();
    pending_ = Pending::none;
}

Page& NodePageLists::Filler::next(std::uint32_t node) {
    dropUnkept();
    NodePageLists& lists = *lists_;
    const std::uint32_t count = lists.counts_[node];
    // A claim that was not kept (a row that did not read) is spent: the later pages of
    // the node may then go aside, which `finish` puts right.
    if (placed_[node] < count && lists.taken_[node].fetch_add(1, std::memory_order_relaxed) < count) {
        lists.make(node);
        const std::uint32_t k = placed_[node];
        pending_ = Pending::slot;
        pendingNode_ = node;
        return lists.lists_[node][end_ == End::front ? k : count - 1 - k];
    }
    aside_.emplace_back(node, Page());
    pending_ = Pending::aside;
    pendingNode_ = node;
    return aside_.back().second;
}

Page& NodePageLists::Filler::nextOutside(const Uuid& node) {
    dropUnkept();
    outside_.emplace_back(node, Page());
    pending_ = Pending::outside;
    return outside_.back().second;
}

void NodePageLists::Filler::keep() {
    if (pending_ == Pending::slot) ++placed_[pendingNode_];
    pending_ = Pending::none;
}

std::vector<std::vector<Page>> NodePageLists::finish(Filler& front, Filler& back) {
    front.dropUnkept();
    back.dropUnkept();
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        auto& list = lists_[i];
        const std::size_t fromFront = front.placed_[i];
        const std::size_t fromBack = back.placed_[i];
        // Slots no row filled lie between the two shares.
        if (fromFront + fromBack < list.size())
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(fromFront),
                       list.end() - static_cast<std::ptrdiff_t>(fromBack));
    }
    if (!front.aside_.empty() || !back.aside_.empty()) {
        // Pages kept aside follow their reader's share in the slots: the front reader's in
        // its order, then the back reader's turned round, all before the back reader's slots.
        std::vector<std::vector<Page>> middle(lists_.size());
        for (auto& [node, page] : front.aside_) middle[node].push_back(std::move(page));
        for (auto it = back.aside_.rbegin(); it != back.aside_.rend(); ++it) middle[it->first].push_back(std::move(it->second));
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            if (middle[i].empty()) continue;
            auto& list = lists_[i];
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(front.placed_[i]),
                        std::make_move_iterator(middle[i].begin()), std::make_move_iterator(middle[i].end()));
        }
        front.aside_.clear();
        back.aside_.clear();
    }
    return std::move(lists_);
}

}  // namespace ombrel::db
