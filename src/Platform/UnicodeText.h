#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Unicode text operations on UTF-8 strings, by user-perceived characters (extended
/// grapheme clusters), through ICU. Invalid UTF-8 is read with replacement characters.
namespace ombrel::unicode {

/// The user-perceived characters of the text, in order.
/// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

std::vector<std::string> characters(std::string_view text);
/// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);
/// The first `count` user-perceived characters (the whole text when it has fewer).
std::string prefixCharacters(std::string_view text, std::size_t count);
/// The longest start of the text that ends on a user-perceived character boundary and
/// holds at most `maxCharacters` characters and `maxBytes` bytes. Reads only as far as
/// that start (a megabyte of text costs what its first characters cost).
std::string boundedPrefix(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes);
/// The text without its first `count` user-perceived characters.
std::string dropCharacters(std::string_view text, std::size_t count);

/// Full Unicode case mapping in the root locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

/// Removes white space and line breaks (Unicode White_Space) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);
/// The text as one line: every run of white space (Unicode White_Space: line breaks,
/// tabs, line and paragraph separators included), control characters (C0, DEL, C1)
/// and bidirectional controls (marks, embeddings, overrides and isolates, which could
/// make one text read as another) made one space, trimmed. Invalid UTF-8 stays as it is.
std::string singleLine(std::string_view text);
/// The text without its control characters (C0, DEL, C1) other than line feed and tab,
/// and without bidirectional controls (marks, embeddings, overrides, isolates), which
/// could make one text read as another. Invalid UTF-8 stays as it is.
std::string withoutControlCharacters(std::string_view text);
/// Whether `word` occurs in `text` with a word boundary at both of its ends, as a regular
/// expression's Unicode `\b` sees one: on each side, exactly one of the two neighbouring
/// code points is a word character (a letter or other alphabetic, a mark, a decimal
/// digit, a connector such as "_", or a zero-width joiner or non-joiner); the text's
/// ends count as non-word. Compared code point by code point (no case folding); an
/// empty word occurs nowhere.
bool containsWholeWord(std::string_view text, std::string_view word);
/// Removes from both ends every code point that is not a letter, mark or number.
std::string trimNonAlphanumerics(std::string_view text);

/// Character classes of one user-perceived character:
/// lower-case: changes when upper-cased but not when lower-cased (a single code point
/// with the Lowercase property counts at once); upper-case likewise; a number when its
/// first code point has a numeric type.
bool isLowercaseCharacter(std::string_view character);
bool isUppercaseCharacter(std::string_view character);
bool isNumberCharacter(std::string_view character);
/// A letter: the first code point is alphabetic (Unicode Alphabetic property).
bool isLetterCharacter(std::string_view character);

/// A key that orders texts as the user's locale sorts them, ignoring letter case (accents
/// still count): compare two keys as byte strings. Equal keys mean the texts sort alike.
std::string localizedCaseInsensitiveSortKey(std::string_view text);

/// The longest runs of characters that are letters or numbers, in order (the other
/// characters separate them; no empty runs).
std::vector<std::string> letterOrNumberRuns(std::string_view text);

/// The pieces of `text` between tabs and space separators (general category Zs: the
/// space, no-break space, ideographic space, ...), in order, empty pieces dropped.
/// Line breaks are not separators. Invalid UTF-8 stays inside its piece.
std::vector<std::string_view> splitAtSpaceSeparators(std::string_view text);
/// `text` without tabs and space separators (Unicode Zs) at either end; newlines stay.
std::string trimSpaceSeparators(std::string_view text);

/// The text in canonical composed form (NFC): canonically equivalent texts (the same
/// letters composed or decomposed) come out byte for byte the same.
std::string canonicalComposition(std::string_view text);
/// True when the two texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace ombrel::unicode
