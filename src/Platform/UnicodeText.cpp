/*
 * Handles UTF-8 text through ICU and mostly returns pieces cut from the caller's own bytes.
 * Counting and cutting by user-visible character rest on grapheme boundaries held as byte offsets,
 * while trimming, filtering and word search step through code points. Case mapping, composition
 * and sort keys go through UTF-16 instead. Where an ICU service can't be had, the code falls back
 * to something simpler, such as code points or the unchanged text. The one state kept between
 * calls is a collator per thread.
 */
#include "Platform/UnicodeText.h"

#include <glib.h>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ombrel::unicode {

bool isValidUtf8(std::string_view text) {
    // With an explicit length GLib also rejects a zero byte inside the text, not just malformed
    // sequences.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

namespace {

// Byte offsets of the grapheme boundaries of UTF-8 text (including 0 and the end).
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    // The offsets rise strictly, so n characters give n + 1 entries. Empty text gives just {0},
    // which lets callers take size() - 1 without wrapping.
    std::vector<std::size_t> bounds;
    bounds.push_back(0);
    if (text.empty()) return bounds;
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's UTF-8 in place, so the iterator reports byte offsets that can
    // index the text directly.
    std::unique_ptr<UText, decltype(&utext_close)> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it || !ut) {
        // Fall back to code points.
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            int32_t pos = static_cast<int32_t>(i);
            // U8_NEXT moves at least one byte even on a malformed sequence, so the loop ends.
            U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
            (void)c;
            i = static_cast<std::size_t>(pos);
            bounds.push_back(i);
        }
        return bounds;
    }
    it->setText(ut.get(), status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) bounds.push_back(static_cast<std::size_t>(b));
    // Callers slice up to the last entry, so the end of the text has to be in the list.
    if (bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

// Negative for empty text and for a malformed start alike, so callers need one test, c < 0. On
// empty text `length` is left untouched.
UChar32 firstCodePoint(std::string_view text, int32_t* length = nullptr) {
    if (text.empty()) return U_SENTINEL;
    int32_t pos = 0;
    UChar32 c;
    U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
    if (length) *length = pos;
    return c;
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Malformed bytes become U+FFFD here, so a trip through UTF-16 doesn't give them back as they
// were.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// `keep` names the code points that stop the trim. Malformed bytes never stop it and are cut from
// the ends along with the rest.
template <typename Keep>
std::string trimWhere(std::string_view text, Keep keep) {
    std::size_t start = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (start < text.size()) {
        int32_t pos = static_cast<int32_t>(start);
        UChar32 c;
        U8_NEXT(text.data(), pos, size, c);
        if (c >= 0 && keep(c)) break;
        start = static_cast<std::size_t>(pos);
    }
    std::size_t end = text.size();
    while (end > start) {
        int32_t pos = static_cast<int32_t>(end);
        UChar32 c;
        // The backward step is bounded by `start`, so the two passes can't cross; text with
        // nothing to keep ends as an empty string.
        U8_PREV(text.data(), static_cast<int32_t>(start), pos, c);
        if (c >= 0 && keep(c)) break;
        end = static_cast<std::size_t>(pos);
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
    const auto b = graphemeBoundaries(text);
    std::vector<std::string> out;
    out.reserve(b.size() - 1);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(text.substr(b[i], b[i + 1] - b[i]));
    return out;
}

std::size_t characterCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

std::string prefixCharacters(std::string_view text, std::size_t count) {
    const auto b = graphemeBoundaries(text);
    // `b` has one entry more than there are characters, so this holds when `count` covers them
    // all. For "abc", b is {0, 1, 2, 3}: a count of 2 cuts at b[2] = 2 and gives "ab", and 3
    // returns the whole text.
    if (count + 1 >= b.size()) return std::string(text);
    return std::string(text.substr(0, b[count]));
}

std::string boundedPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes) {
    // A character takes at least one byte, so a byte size within both limits settles the matter
    // without a break iterator.
    if (text.size() <= maxBytes && text.size() <= maxCharacters) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::size_t end = 0;
    if (U_FAILURE(status) || !it || !ut) {
        // Whole code points, then.
        for (std::size_t count = 0; end < text.size() && count < maxCharacters; ++count) {
            int32_t pos = static_cast<int32_t>(end);
            UChar32 c;
            U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
            (void)c;
            if (static_cast<std::size_t>(pos) > maxBytes) break;
            end = static_cast<std::size_t>(pos);
        }
        return std::string(text.substr(0, end));
    }
    it->setText(ut.get(), status);
    std::size_t count = 0;
    // Boundaries are asked for one at a time, so a long text is walked no further than the limits
    // need.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE && count < maxCharacters; b = it->next(), ++count) {
        // A character that would cross the byte limit is left out whole: "aé" with é in two bytes
        // has boundaries 1 and 3, so maxBytes 2 gives "a".
        if (static_cast<std::size_t>(b) > maxBytes) break;
        end = static_cast<std::size_t>(b);
    }
    return std::string(text.substr(0, end));
}

std::string dropCharacters(std::string_view text, std::size_t count) {
    const auto b = graphemeBoundaries(text);
    // Dropping as many characters as there are, or more, leaves nothing.
    if (count + 1 >= b.size()) return std::string();
    return std::string(text.substr(b[count]));
}

namespace {
bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
}  // namespace

std::string canonicalComposition(std::string_view text) {
    // ASCII text is composed already, and most text here is.
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return std::string(text);
    const auto source = fromUtf8(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls return at once when handed a failed status, so a failed check must not carry over
    // into normalize.
    status = U_ZERO_ERROR;
    const auto composed = nfc->normalize(source, status);
    return U_FAILURE(status) ? std::string(text) : toUtf8(composed);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII is its own composed form, so two different ASCII texts can't be equivalent.
    if (isAscii(a) && isAscii(b)) return false;
    return canonicalComposition(a) == canonicalComposition(b);
}

std::string lowercased(std::string_view text) {
    auto s = fromUtf8(text);
    // The root locale keeps the result independent of the user's language: "I" gives "i" even
    // where Turkish rules would give a dotless one.
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string uppercased(std::string_view text) {
    auto s = fromUtf8(text);
    // The result can have more letters than the input: "ß" becomes "SS".
    s.toUpper(icu::Locale::getRoot());
    return toUtf8(s);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimWhere(text, [](UChar32 c) { return !u_isUWhiteSpace(c); });
}

namespace {

/// Calls `visit(c, bytes)` for each code point of the text with its bytes as written (an
/// invalid sequence comes as a negative `c`).
template <typename Visit>
void forEachCodePointOf(std::string_view text, Visit visit) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    while (at < length) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
}

/// Control characters and bidirectional controls (which could make one text read as another).
bool isControlOrDirection(UChar32 c) { return c >= 0 && (u_iscntrl(c) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)); }

}  // namespace

std::string singleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A run of blanks or controls is only remembered here and written as one space when a kept
    // code point follows. So " a\n\tb " gives "a b", with nothing at either end.
    bool blank = false;
    forEachCodePointOf(text, [&](UChar32 c, std::string_view bytes) {
        if ((c >= 0 && u_isUWhiteSpace(c)) || isControlOrDirection(c)) {
            // Stays false while nothing has been written, which drops a leading run.
            blank = !out.empty();
            return;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.append(bytes);
    });
    return out;
}

std::string withoutControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePointOf(text, [&](UChar32 c, std::string_view bytes) {
        // Line feeds and tabs stay, but a carriage return goes, so "a\r\nb" becomes "a\nb".
        if (c != '\n' && c != '\t' && isControlOrDirection(c)) return;
        out.append(bytes);
    });
    return out;
}

namespace {

bool isWordCodePoint(UChar32 c) {
    if (c < 0) return false;
    // The zero-width non-joiner and joiner occur inside words of some scripts, so they don't end
    // one.
    if (c == 0x200C || c == 0x200D) return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    // Adds marks, decimal digits and connector punctuation: "_" and "7" are word characters, "²"
    // is not.
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

/// Whether the code point ending just before byte `at` is a word character.
bool wordBefore(std::string_view text, std::size_t at) {
    // The start of the text counts as a non-word neighbour, as its end does in wordAt.
    if (at == 0) return false;
    int32_t pos = static_cast<int32_t>(at);
    UChar32 c;
    U8_PREV(text.data(), 0, pos, c);
    return isWordCodePoint(c);
}

/// Whether the code point starting at byte `at` is a word character.
bool wordAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return false;
    int32_t pos = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
    return isWordCodePoint(c);
}

}  // namespace

bool containsWholeWord(std::string_view text, std::string_view word) {
    if (word.empty() || text.size() > INT32_MAX) return false;
    // The search is by exact bytes, so case and composition must agree. Moving on by one byte
    // after a rejected hit also finds overlapping ones.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // Each end needs a word character on exactly one side. For "cat" in "concat cat", the hit
        // at 3 has "n" before "c" and fails; the one at 7 has a space before it and the end after
        // it, and passes. A word beginning with punctuation therefore needs a word character in
        // front of it.
        if (wordBefore(text, at) != wordAt(text, at) && wordBefore(text, end) != wordAt(text, end)) return true;
    }
    return false;
}

std::string trimNonAlphanumerics(std::string_view text) {
    return trimWhere(text, [](UChar32 c) {
        const auto mask = U_GET_GC_MASK(c);
        // Marks are kept so that a separate accent on the last letter isn't cut off.
        return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    });
}

namespace {

/// Whether the character is of one letter case: a single code point with the case's
/// property (`UCHAR_LOWERCASE`, `UCHAR_UPPERCASE`), or a cluster that the other case's
/// mapping (`toOther`) changes and its own (`toOwn`) leaves as it is.
bool isOfCase(std::string_view character, UProperty property, std::string (*toOther)(std::string_view),
              std::string (*toOwn)(std::string_view)) {
    int32_t length = 0;
    const UChar32 c = firstCodePoint(character, &length);
    if (c < 0) return false;
    // The property speaks for one code point, so it decides only when that code point is the
    // entire character.
    if (static_cast<std::size_t>(length) == character.size() && u_hasBinaryProperty(c, property)) return true;
    // "e" with a separate accent is lowercase this way: uppercasing changes it and lowercasing
    // doesn't. Digits, which neither mapping changes, have no case, and a titlecase letter such as
    // "ǅ", which both change, is of neither.
    return toOther(character) != character && toOwn(character) == character;
}

}  // namespace

bool isLowercaseCharacter(std::string_view character) {
    return isOfCase(character, UCHAR_LOWERCASE, uppercased, lowercased);
}

bool isUppercaseCharacter(std::string_view character) {
    return isOfCase(character, UCHAR_UPPERCASE, lowercased, uppercased);
}

bool isNumberCharacter(std::string_view character) {
    const UChar32 c = firstCodePoint(character);
    if (c < 0) return false;
    // Wider than decimal digits: "²" and "½" count too.
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterCharacter(std::string_view character) {
    // The first code point decides for the cluster, so a letter followed by combining accents is
    // still a letter.
    const UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

std::string localizedCaseInsensitiveSortKey(std::string_view text) {
    // One collator per thread: ICU collators are not safe to share while comparing.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The default locale is read when a thread first needs a key; a later change to it doesn't
        // reach that thread's collator.
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) made.reset();
        // Secondary strength tells accents apart but not case.
        if (made) made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    // Case is folded before collating: some locales' orders (the POSIX one) put every
    // capital before every small letter.
    const std::string folded = lowercased(text);
    // Without a collator the folded text is the key, ordered by its bytes.
    if (!collator) return folded;
    const icu::UnicodeString source = fromUtf8(folded);
    std::string key(64, '\0');
    int32_t length = collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // getSortKey returns the length it needs even when the buffer is too small. A key needing 90
    // bytes makes the first call return 90, the second fills a buffer of that size, and 89 remain
    // once the end byte is cut.
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The key ends with a zero byte, which plays no part in byte comparison.
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return key;
}

std::vector<std::string> letterOrNumberRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::string run;
    for (const auto& character : characters(text)) {
        if (isLetterCharacter(character) || isNumberCharacter(character)) {
            run += character;
        } else if (!run.empty()) {
            runs.push_back(std::move(run));
            // A moved-from string has no specified content, so it is emptied before the next run.
            run.clear();
        }
    }
    // A run that reaches the end of the text has no separator to close it.
    if (!run.empty()) runs.push_back(std::move(run));
    return runs;
}

std::string trimSpaceSeparators(std::string_view text) {
    // Narrower than trimWhitespaceAndNewlines: line breaks are not space separators, so "\t a\n"
    // gives "a\n".
    const auto trimmable = [](UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Unlike in trimWhere, a malformed sequence stops the trim and is kept.
        if (c < 0 || !trimmable(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !trimmable(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::vector<std::string_view> splitAtSpaceSeparators(std::string_view text) {
    // The pieces are views into the caller's text and are valid only as long as its bytes are.
    std::vector<std::string_view> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t start = 0;
    std::int32_t offset = 0;
    while (offset < length) {
        // Marks where the code point begins, so the piece ends ahead of the separator and the next
        // starts after it.
        const std::int32_t before = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR)) {
            // Adjacent separators give no empty piece: in "a  b" the first space closes "a" and
            // sets start to 2, the second finds before equal to start, and "b" comes from the push
            // after the loop.
            if (before > start) pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(before - start)));
            start = offset;
        }
    }
    if (length > start) pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length - start)));
    return pieces;
}

}  // namespace ombrel::unicode
