#include "Sharing/SharePayloadReader.h"

#include "Models/JsonCoding.h"

#include <nlohmann/json.hpp>

#include <array>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace ombrel::sharing {

namespace {

using nlohmann::json;

/// A read-only stream buffer over a payload source.
class SourceBuffer final : public std::streambuf {
public:
    explicit SourceBuffer(const PayloadSource& source) : source_(source) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t n = source_(buffer_.data(), buffer_.size());
        if (n == 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    const PayloadSource& source_;
    std::array<char, 16384> buffer_{};
};

/// The deepest a record's tree may nest (a topic holds site nodes holding pages, each a
/// few levels): anything deeper is no record of a share.
constexpr std::size_t kMostNesting = 64;

/// A streaming parse of the payload that keeps one record's tree at a time.
class PayloadRecords {
public:
    PayloadRecords(ShareKind kind, bool keep) : kind_(kind), keep_(keep) {
        if (kind_ == ShareKind::map) result_.map.emplace();
        else result_.topic.emplace();
    }

    PayloadRead finish() {
        if (!topDone_) throw ShareError(ShareError::Kind::invalidFormat);
        const char* own = kind_ == ShareKind::map ? "map" : "branch";
        if (!seenOwn_) throw RecordCodingError(RecordCodingError::Kind::keyNotFound, own, "");
        if (kind_ == ShareKind::map && !seenList_[kBranches])
            throw RecordCodingError(RecordCodingError::Kind::keyNotFound, "branches", "");
        for (const int list : {kSubtopics, kSiteNodes, kPages})
            if (!seenList_[list]) throw RecordCodingError(RecordCodingError::Kind::keyNotFound, kListKeys[list], "");
        return std::move(result_);
    }

    // ---- the parser's events --------------------------------------------------------
    bool null() { return scalar(json(nullptr)); }
    bool boolean(bool value) { return scalar(json(value)); }
    bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(json(value)); }
    bool string(json::string_t& value) { return scalar(json(std::move(value))); }
    bool binary(json::binary_t& value) { return scalar(json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool key(json::string_t& name) {
        if (!tree_.empty()) {
            pendingKey_ = std::move(name);
            return true;
        }
        if (skipping_ > 0) return true;
        topKey_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        throw ShareError(ShareError::Kind::invalidFormat);
    }

private:
    enum List { kBranches, kSubtopics, kSiteNodes, kPages, kLists };
    static constexpr const char* kListKeys[kLists] = {"branches", "subtopics", "siteNodes", "pages"};

    /// Where the parse is, outside a record's tree.
    enum class At { outside, top, list };

    std::optional<int> listOf(const std::string& key) const {
        for (int list = 0; list < kLists; ++list)
            if (key == kListKeys[list] && (list != kBranches || kind_ == ShareKind::map)) return list;
        return std::nullopt;
    }
    bool isOwnRecord(const std::string& key) const { return key == (kind_ == ShareKind::map ? "map" : "branch"); }

    /// Puts a value where the tree under construction wants it.
    json* place(json value) {
        json& container = *tree_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        json& slot = container[pendingKey_];
        slot = std::move(value);
        return &slot;
    }

    bool scalar(json value) {
        if (!tree_.empty()) {
            place(std::move(value));
            return true;
        }
        if (skipping_ > 0) return true;
        switch (at_) {
            case At::outside: throw ShareError(ShareError::Kind::invalidFormat);  // the payload is no object
            case At::top: {
                // A record or a list that is null is missing; anything else of the wrong type is one.
                if (value.is_null()) return true;
                if (isOwnRecord(topKey_))
                    throw RecordCodingError(RecordCodingError::Kind::typeMismatch, topKey_, "expected an object");
                if (listOf(topKey_))
                    throw RecordCodingError(RecordCodingError::Kind::typeMismatch, topKey_, "expected an array");
                return true;  // a key the payload does not read
            }
            case At::list: {
                // A list's element that is no object is a record that does not decode.
                root_ = std::move(value);
                decode();
                return true;
            }
        }
        return true;
    }

    bool open(json container) {
        if (!tree_.empty()) {
            if (tree_.size() >= kMostNesting) throw ShareError(ShareError::Kind::invalidFormat);
            tree_.push_back(place(std::move(container)));
            return true;
        }
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        switch (at_) {
            case At::outside:
                if (!container.is_object() || topDone_) throw ShareError(ShareError::Kind::invalidFormat);
                at_ = At::top;
                return true;
            case At::top:
                if (isOwnRecord(topKey_)) {
                    if (!container.is_object())
                        throw RecordCodingError(RecordCodingError::Kind::typeMismatch, topKey_, "expected an object");
                    beginTree(std::move(container));
                    return true;
                }
                if (const auto list = listOf(topKey_)) {
                    if (!container.is_array())
                        throw RecordCodingError(RecordCodingError::Kind::typeMismatch, topKey_, "expected an array");
                    // A key given twice counts once, the later (as a parsed object keeps it).
                    list_ = *list;
                    index_ = 0;
                    clearList(*list);
                    seenList_[*list] = true;
                    at_ = At::list;
                    return true;
                }
                skipping_ = 1;  // a key the payload does not read: passed over, never held
                return true;
            case At::list: beginTree(std::move(container)); return true;
        }
        return true;
    }

    bool close() {
        if (!tree_.empty()) {
            tree_.pop_back();
            if (tree_.empty()) decode();
            return true;
        }
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (at_ == At::list) {
            at_ = At::top;
        } else if (at_ == At::top) {
            at_ = At::outside;
            topDone_ = true;
        }
        return true;
    }

    void beginTree(json container) {
        root_ = std::move(container);
        tree_.push_back(&root_);
    }

    void clearList(int list) {
        if (list == kBranches) result_.map->branches.clear();
        if (list == kSubtopics) (kind_ == ShareKind::map ? result_.map->subtopics : result_.topic->subtopics).clear();
        if (list == kSiteNodes) (kind_ == ShareKind::map ? result_.map->siteNodes : result_.topic->siteNodes).clear();
        if (list == kPages) (kind_ == ShareKind::map ? result_.map->pages : result_.topic->pages).clear();
    }

    template <typename T>
    void keepIn(std::vector<T>& list, T record) {
        if (keep_) list.push_back(std::move(record));
    }

    /// The record just read, decoded; its tree goes.
    void decode() {
        const JsonCoding coding{JsonDateForm::iso8601, std::nullopt};
        const json tree = std::move(root_);
        root_ = json();
        if (at_ == At::top) {
            // The share's own record: its topic, or its map.
            try {
                if (kind_ == ShareKind::map) {
                    Map map = Map::fromJson(tree, coding);
                    // A map read without its data store id gets a fresh one: the id
                    // belongs to one installation.
                    if (!map.dataStoreId) map.dataStoreId = Uuid::random();
                    if (keep_) result_.map->map = std::move(map);
                } else {
                    Branch branch = Branch::fromJson(tree, coding);
                    if (keep_) result_.topic->branch = std::move(branch);
                }
            } catch (const RecordCodingError& error) {
                throw error.nested(topKey_);
            }
            seenOwn_ = true;
            return;
        }
        const std::size_t index = index_++;
        try {
            auto& subtopics = kind_ == ShareKind::map ? result_.map->subtopics : result_.topic->subtopics;
            auto& siteNodes = kind_ == ShareKind::map ? result_.map->siteNodes : result_.topic->siteNodes;
            auto& pages = kind_ == ShareKind::map ? result_.map->pages : result_.topic->pages;
            switch (list_) {
                case kBranches: keepIn(result_.map->branches, Branch::fromJson(tree, coding)); break;
                case kSubtopics: keepIn(subtopics, Subtopic::fromJson(tree, coding)); break;
                case kSiteNodes: keepIn(siteNodes, SiteNode::fromJson(tree, coding)); break;
                case kPages: keepIn(pages, Page::fromJson(tree, coding)); break;
            }
        } catch (const RecordCodingError& error) {
            throw error.nested(std::string(kListKeys[list_]) + "[" + std::to_string(index) + "]");
        }
    }

    ShareKind kind_;
    bool keep_;
    PayloadRead result_;
    At at_ = At::outside;
    bool topDone_ = false;
    bool seenOwn_ = false;
    std::array<bool, kLists> seenList_{};
    std::string topKey_;
    int list_ = kPages;
    std::size_t index_ = 0;
    /// Depth inside a value of a key the payload does not read.
    std::size_t skipping_ = 0;
    /// The record being read and the containers open in it, innermost last.
    json root_;
    std::vector<json*> tree_;
    std::string pendingKey_;
};

}  // namespace

PayloadRead readPayload(ShareKind kind, const PayloadSource& source, bool keep) {
    SourceBuffer buffer(source);
    std::istream text(&buffer);
    PayloadRecords records(kind, keep);
    json::sax_parse(text, &records, json::input_format_t::json, true);
    return records.finish();
}

}  // namespace ombrel::sharing
