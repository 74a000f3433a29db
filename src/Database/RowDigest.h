#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::db {

/// A 64-bit digest of the values a row write binds, taken through the same binding
/// calls as `Statement` (`bind`, `bindNull`, chained), so a repository binds its
/// columns once, in one function, for both. Two rows with the same digest are taken
/// to hold the same values: the map's store keeps one per saved row instead of a copy
/// of the record.
///
/// Each value is fed with a tag of its stored kind, so NULL, 0 and "" differ, and texts
/// with their length, so neighbouring columns cannot trade bytes. Dates count as the
/// whole seconds their stored text holds; identifiers by their bytes.
class RowDigest {
public:
    RowDigest& bindNull() { return tag(kNull); }
    RowDigest& bind(std::nullptr_t) { return bindNull(); }
    RowDigest& bind(std::string_view text) {
        tag(kText);
        word(text.size());
        bytes(text.data(), text.size());
        return *this;
    }
    RowDigest& bind(const std::string& text) { return bind(std::string_view(text)); }
    RowDigest& bind(const char* text) { return text ? bind(std::string_view(text)) : bindNull(); }
    RowDigest& bind(int value) { return bind(static_cast<long long>(value)); }
    RowDigest& bind(long value) { return bind(static_cast<long long>(value)); }
    RowDigest& bind(long long value) {
        tag(kInteger);
        return word(static_cast<std::uint64_t>(value));
    }
    RowDigest& bind(bool value) { return bind(static_cast<long long>(value ? 1 : 0)); }
    RowDigest& bind(double value) {
        tag(kReal);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return word(bits);
    }
    RowDigest& bind(const Date& date) {
        // The stored text is the date's whole seconds in UTC.
        tag(kDate);
        return word(static_cast<std::uint64_t>(static_cast<long long>(std::floor(date.unixSeconds()))));
    }
    RowDigest& bind(const Uuid& id) {
        tag(kUuid);
        bytes(id.bytes().data(), id.bytes().size());
        return *this;
    }
    RowDigest& bind(const Url& url) { return bind(std::string_view(url.absoluteString())); }

    template <typename T>
    RowDigest& bind(const std::optional<T>& value) {
        if (!value) return bindNull();
        return bind(*value);
    }

    /// The digest of everything bound so far.
    std::uint64_t value() const {
        std::uint64_t h = state_ ^ count_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }

private:
    enum Tag : std::uint64_t { kNull = 1, kText, kInteger, kReal, kDate, kUuid };

    RowDigest& tag(Tag t) { return word(t); }
    RowDigest& word(std::uint64_t w) {
        // One round of a 64-bit multiply-rotate mix per word.
        state_ += w * 0xc2b2ae3d27d4eb4fULL;
        state_ = (state_ << 31) | (state_ >> 33);
        state_ *= 0x9e3779b185ebca87ULL;
        ++count_;
        return *this;
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size >= 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, 8);
            word(w);
            p += 8;
            size -= 8;
        }
        if (size > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, size);
            word(w);
        }
    }

    std::uint64_t state_ = 0x27d4eb2f165667c5ULL;
    std::uint64_t count_ = 0;
};

}  // namespace ombrel::db
