/*
 * Reads one event's JSON and picks out its index, kind and text piece without building a document.
 * A payload is first matched against two fixed layouts; a mismatch there decides nothing, and a
 * second cursor starts again from the first byte, taking members in any order and checking the
 * whole grammar. A value read that fails may leave its cursor partway, so that cursor is given up
 * rather than resumed. Strings come back as views into the payload or into the scanner's buffers,
 * which a later scan may overwrite.
 */
#include "Services/Agent/StreamDeltaScanner.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace ombrel {

namespace {

/// The bytes a string's fast scan stops at: the quote, the backslash, control
/// characters and the start of every multi-byte character.
constexpr auto kSpecial = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
    for (int c = 0x80; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

/// Moves `p` past the bytes no string scan stops at, eight at a time where it can.
inline const char* skipPlainBytes(const char* p, const char* end) {
    // Multiplying a byte value by `ones` copies it into all eight places of the word; `highs`
    // picks out the top bit of each place.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t slash = w ^ (ones * '\\');
        // Subtracting 1 from a byte that the XOR made zero sets its top bit, and so does
        // subtracting 0x20 from a control character: 0x1F becomes 0xFF, while "!" (0x21) becomes
        // 0x01. `w` itself adds the bytes from 0x80 up. A borrow can also mark a byte above a real
        // stop, so the word tells only that a stop is among the eight, and the byte loop below
        // finds which.
        const std::uint64_t stop = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w) | w;
        if (stop & highs) break;
        p += 8;
    }
    while (p != end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

/// Whether `key` is the literal `word` (a comparison the compiler unrolls).
template <std::size_t N>
inline bool isKey(std::string_view key, const char (&word)[N]) {
    // N counts the literal's closing zero byte, hence N - 1; the length is compared first so that
    // memcmp stays within `key`.
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

/// A strict JSON reader over one document that keeps only what is asked of it.
class DeltaCursor {
public:
    explicit DeltaCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    /// The exact bytes `word` next, with no space before them.
    template <std::size_t N>
    bool exact(const char (&word)[N]) {
        constexpr std::size_t size = N - 1;
        // The length is checked before the bytes are compared, and a mismatch moves nothing, so
        // the caller can try another literal at the same place.
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
        p_ += size;
        return true;
    }
    /// A plain index: "0" or digits not starting with 0, at most nine of them.
    bool smallIndex(long long& value) {
        if (p_ == end_ || !isDigit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
            value = 0;
            // A digit after a leading zero, as in "01", is refused, since JSON has no such number.
            return p_ == end_ || !isDigit(*p_);
        }
        value = 0;
        int digits = 0;
        while (p_ != end_ && isDigit(*p_)) {
            // Nine digits keep the value below 10^9, well within a long long; a longer index is
            // left to the general read.
            if (++digits > 9) return false;
            value = value * 10 + (*p_ - '0');
            ++p_;
        }
        return true;
    }
    bool atEnd() {
        skipSpace();
        return p_ == end_;
    }
    // Space before the character stays consumed even when there is no match, but the character
    // itself is left, so another one can be tried.
    bool take(char c) {
        skipSpace();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    /// Whether a value nested deeper than this reader goes stopped it (the JSON reader decides).
    bool tooDeep() const { return tooDeep_; }
    /// Whether a number (or something that can only be a malformed one) comes next.
    bool peekNumber() {
        skipSpace();
        if (p_ == end_) return false;
        const char c = *p_;
        return c != '"' && c != '{' && c != '[' && c != 't' && c != 'f' && c != 'n';
    }
    bool peek(char c) {
        skipSpace();
        return p_ != end_ && *p_ == c;
    }

    /// A string as a view: into the text when it holds no escape, else unescaped into
    /// `scratch`.
    bool stringView(std::string_view& view, std::string& scratch) {
        skipSpace();
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = ++p_;
        for (;;) {
            p_ = skipPlainBytes(p_, end_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                view = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!utf8Sequence()) return false;
                continue;
            }
            // An escape: the rest is read into the scratch buffer.
            scratch.assign(start, static_cast<std::size_t>(p_ - start));
            // For `a\nb` the buffer gets "a" above, the newline from the escape here, and "b" from
            // stringTail. The view holds until the buffer is next written.
            if (!escape(&scratch)) return false;
            if (!stringTail(&scratch)) return false;
            view = scratch;
            return true;
        }
    }

    /// A string, unescaped into `out` when given.
    bool string(std::string* out) {
        skipSpace();
        if (p_ == end_ || *p_ != '"') return false;
        ++p_;
        return stringTail(out);
    }

    /// The rest of a string whose opening quote was read.
    bool stringTail(std::string* out) {
        for (;;) {
            const char* run = p_;
            p_ = skipPlainBytes(p_, end_);
            // A null `out` turns off only the copying; the checks below still run, so a skipped
            // string is held to the same rules.
            if (out) out->append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const char* start = p_;
                if (!utf8Sequence()) return false;
                if (out) out->append(start, static_cast<std::size_t>(p_ - start));
                continue;
            }
            if (!escape(out)) return false;
        }
    }

    /// Any value, read and dropped.
    bool skipValue(int depth = 0) {
        // The bound keeps deeply nested input from using up the stack through recursion. The flag
        // tells this stop from a syntax error, so that `scan` answers `other` and not `invalid`.
        if (depth > 64) {
            tooDeep_ = true;
            return false;
        }
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '"': return string(nullptr);
            case '{': {
                ++p_;
                if (take('}')) return true;
                do {
                    // A comma must be followed by another member, so `{"a":1,}` fails when the
                    // next string is looked for.
                    if (!string(nullptr) || !take(':') || !skipValue(depth + 1)) return false;
                } while (take(','));
                return take('}');
            }
            case '[': {
                ++p_;
                if (take(']')) return true;
                do {
                    if (!skipValue(depth + 1)) return false;
                } while (take(','));
                return take(']');
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            // Whatever opens no other kind of value must be a number; a stray `]`, as after the
            // comma in `[1,]`, fails there.
            default: {
                bool integral = false;
                long long ignored = 0;
                return number(integral, ignored);
            }
        }
    }

    /// A number; `integral` tells whether it has an integer value (read into `value`).
    bool number(bool& integral, long long& value) {
        skipSpace();
        bool negative = false;
        if (p_ != end_ && *p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_ || !isDigit(*p_)) return false;
        long long whole = 0;
        int digits = 0;
        // No further digit is read after a leading zero: in "01" the 1 is left over, and the
        // caller, looking for a comma or a closing bracket, refuses it.
        if (*p_ == '0') {
            ++p_;
            digits = 1;
        } else {
            while (p_ != end_ && isDigit(*p_)) {
                // Digits past the eighteenth are counted but not added, so `whole` cannot
                // overflow: eighteen nines fit in a long long.
                if (digits < 18) whole = whole * 10 + (*p_ - '0');
                ++digits;
                ++p_;
            }
        }
        bool fractionNonZero = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) {
                if (*p_ != '0') fractionNonZero = true;
                ++p_;
            }
        }
        bool exponent = false;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            exponent = true;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        // Only the plain forms count as integers here; a long or scaled number goes to the JSON reader.
        integral = !exponent && !fractionNonZero && digits <= 18;
        // Means something only when `integral` is true: "12.0" gives 12, but "12.5" leaves 12 here
        // too, and "1e2" leaves 1.
        value = negative ? -whole : whole;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    // Does not look at what follows the word: "truex" passes here and is refused when the caller
    // looks for the next token.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    /// One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no
    /// surrogates, nothing past U+10FFFF).
    bool utf8Sequence() {
        const auto b0 = static_cast<unsigned char>(*p_);
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            // The second byte decides these cases: E0 80 80 would be a long form of zero, and ED
            // A0 80 would be the surrogate U+D800.
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF
            // is U+10FFFF, the last one there is.
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
        } else {
            // Continuation bytes in first place, C0 and C1 (which could only begin overlong forms)
            // and F5 upward end here.
            return false;
        }
        if (end_ - p_ < length) return false;
        const auto b1 = static_cast<unsigned char>(p_[1]);
        if (b1 < low || b1 > high) return false;
        for (int i = 2; i < length; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        p_ += length;
        return true;
    }

    bool hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            // Each digit moves the earlier ones up four bits, so "00e9" ends as 0xE9. `p_` moves
            // only once all four are read.
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        p_ += 4;
        return true;
    }

    // Packs the code point in groups of six bits from the right, under a lead byte that tells the
    // length: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. `escape` passes no surrogates, so
    // the three-byte branch writes none.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool escape(std::string* out) {
        ++p_;  // the backslash
        if (p_ == end_) return false;
        const char c = *p_++;
        char plain = 0;
        switch (c) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp)) return false;
                // A low surrogate is legal only as the second half of a pair, which is read below.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) appendUtf8(*out, cp);
                return true;
            }
            default: return false;
        }
        if (out) *out += plain;
        return true;
    }

    const char* p_;
    const char* end_;
    bool tooDeep_ = false;
};

}  // namespace

namespace {

/// The delta lines as the provider writes them, in its order of members and in sorted
/// order, with nothing between the tokens: read straight through. Anything else (or a
/// piece with escapes the fast read cannot take) goes to the general read.
std::optional<StreamDeltaScan> exactDelta(std::string_view payload, std::string& scratch) {
    DeltaCursor cursor(payload);
    StreamDeltaScan scan;
    std::string_view piece;
    const auto kindOf = [&](bool text) {
        scan.delta.kind = text ? StreamDelta::Kind::text : StreamDelta::Kind::inputJson;
    };
    if (cursor.exact(R"({"type":"content_block_delta","index":)")) {
        if (!cursor.smallIndex(scan.delta.index)) return std::nullopt;
        bool text = false;
        if (cursor.exact(R"(,"delta":{"type":"text_delta","text":)")) {
            text = true;
        } else if (!cursor.exact(R"(,"delta":{"type":"input_json_delta","partial_json":)")) {
            return std::nullopt;
        }
        // The closing bytes must follow at once, so a further member in either object sends the
        // line to the general read.
        if (!cursor.stringView(piece, scratch) || !cursor.exact("}}") || !cursor.atEnd()) return std::nullopt;
        kindOf(text);
    } else if (cursor.exact(R"({"delta":{)")) {
        bool text = false;
        if (cursor.exact(R"("text":)")) {
            text = true;
        } else if (!cursor.exact(R"("partial_json":)")) {
            return std::nullopt;
        }
        if (!cursor.stringView(piece, scratch)) return std::nullopt;
        // In sorted order the piece comes before its type, so the member's name gives the kind
        // first and the type after it must agree. If it does not, the general read decides.
        if (text ? !cursor.exact(R"(,"type":"text_delta"},"index":)")
                 : !cursor.exact(R"(,"type":"input_json_delta"},"index":)"))
            return std::nullopt;
        if (!cursor.smallIndex(scan.delta.index) || !cursor.exact(R"(,"type":"content_block_delta"})") ||
            !cursor.atEnd())
            return std::nullopt;
        kindOf(text);
    } else {
        return std::nullopt;
    }
    scan.delta.piece = piece;
    scan.outcome = StreamDeltaScan::Outcome::delta;
    return scan;
}

}  // namespace

StreamDeltaScan StreamDeltaScanner::scan(std::string_view payload) {
    if (auto quick = exactDelta(payload, text_)) return *quick;
    StreamDeltaScan scan;
    DeltaCursor cursor(payload);
    const auto invalid = [&cursor] {
        StreamDeltaScan s;
        s.outcome = cursor.tooDeep() ? StreamDeltaScan::Outcome::other : StreamDeltaScan::Outcome::invalid;
        return s;
    };
    // Not an object: the JSON reader decides whether it is JSON at all; it yields nothing either way.
    if (!cursor.take('{')) return scan;
    std::string_view key;
    // The event's type, when it has one: a view with a null data pointer stands for
    // none, since every string read points into the input or the scratch text. (An
    // optional here sets off GCC's false "may be used uninitialised" at -O3.)
    std::string_view type;
    // These hold what the latest member of each name gave, so on a repeated key the last value
    // counts.
    bool indexIsInteger = false;
    bool deltaIsObject = false;
    std::optional<std::string_view> deltaType;
    std::optional<std::string_view> text;
    std::optional<std::string_view> partial;
    if (!cursor.take('}')) {
        do {
            if (!cursor.stringView(key, key_) || !cursor.take(':')) return invalid();
            if (isKey(key, "type")) {
                // Cleared first, so that a later "type" that is not a string also undoes an
                // earlier one.
                type = {};
                std::string_view value;
                if (cursor.peek('"')) {
                    if (!cursor.stringView(value, type_)) return invalid();
                    type = value;
                } else if (!cursor.skipValue()) {
                    return invalid();
                }
            } else if (isKey(key, "index")) {
                indexIsInteger = false;
                if (cursor.peekNumber()) {
                    bool integral = false;
                    long long value = 0;
                    if (!cursor.number(integral, value)) return invalid();
                    indexIsInteger = integral;
                    scan.delta.index = value;
                } else if (!cursor.skipValue()) {
                    return invalid();
                }
            } else if (isKey(key, "delta")) {
                deltaIsObject = cursor.peek('{');
                // A repeated "delta" replaces the earlier one whole, so the members of the earlier
                // one are forgotten before anything new is read.
                deltaType.reset();
                text.reset();
                partial.reset();
                if (!deltaIsObject) {
                    if (!cursor.skipValue()) return invalid();
                    // In a do-while loop `continue` goes to the `take(',')` test, so the next
                    // member is still read.
                    continue;
                }
                (void)cursor.take('{');
                if (cursor.take('}')) continue;
                do {
                    if (!cursor.stringView(key, key_) || !cursor.take(':')) return invalid();
                    // Each member kept here has its own buffer, because its view must outlive the
                    // reads that follow: an escaped "text" stays whole while "type" is read after
                    // it. Other keys leave both pointers null, and their values are checked and
                    // dropped.
                    std::optional<std::string_view>* into = nullptr;
                    std::string* scratch = nullptr;
                    if (isKey(key, "type")) {
                        into = &deltaType;
                        scratch = &deltaType_;
                    } else if (isKey(key, "text")) {
                        into = &text;
                        scratch = &text_;
                    } else if (isKey(key, "partial_json")) {
                        into = &partial;
                        scratch = &partial_;
                    }
                    if (into && cursor.peek('"')) {
                        std::string_view value;
                        if (!cursor.stringView(value, *scratch)) return invalid();
                        *into = value;
                    } else {
                        if (into) into->reset();
                        // Starts at depth 1, since these values already lie one object deeper than
                        // the event's own members.
                        if (!cursor.skipValue(1)) return invalid();
                    }
                } while (cursor.take(','));
                if (!cursor.take('}')) return invalid();
            } else if (!cursor.skipValue()) {
                return invalid();
            }
        } while (cursor.take(','));
        if (!cursor.take('}')) return invalid();
    }
    // Anything but space after the closing brace makes the payload invalid, even when the object
    // itself was well formed.
    if (!cursor.atEnd()) return invalid();
    // Valid JSON, but one for the JSON reader.
    if (!type.data() || !isKey(type, "content_block_delta") || !indexIsInteger || !deltaIsObject || !deltaType) return scan;
    if (isKey(*deltaType, "text_delta")) {
        scan.delta.kind = StreamDelta::Kind::text;
        // A delta without its piece is still a delta, with an empty piece.
        scan.delta.piece = text.value_or(std::string_view());
    } else if (isKey(*deltaType, "input_json_delta")) {
        scan.delta.kind = StreamDelta::Kind::inputJson;
        scan.delta.piece = partial.value_or(std::string_view());
    } else {
        return scan;
    }
    scan.outcome = StreamDeltaScan::Outcome::delta;
    return scan;
}

}  // namespace ombrel
