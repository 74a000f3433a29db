/*
 * Turns text into the fixed-length id and mask vectors of a WordPiece model. A tokenizer is built
 * from vocabulary text, where a line's position gives its id, and is only read afterwards. encode
 * sends text through tokenizeBasic, which normalises and splits it into words, and gives each word
 * to appendWordPieces, which adds ids until the shared capacity is reached. The piece lookup
 * relies on the longest piece length measured while the vocabulary was loaded.
 */
#include "Platform/MiniLMTokenizer.h"

#include "Platform/DataFolders.h"
#include "Platform/Log.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ombrel::platform {

namespace {

// 127: the start id and up to 126 pieces, which leaves the last of the 128 places for the
// separator.
constexpr std::size_t kMiniLMPieceCapacity = MiniLMTokenizer::maxLength - 1;  // start id + pieces

bool isValidUtf8Text(std::string_view text) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it reads and sets c negative when that sequence is
        // ill-formed.
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the result is right only
// for valid UTF-8; fromVocabularyText checks that before calling.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    return count;
}

// The ideographs BERT's tokenizer keeps apart (the CJK Unified Ideographs blocks and
// the compatibility ones); kana and hangul are written with spaces and are not split.
bool isCjkIdeograph(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool isMiniLMWhitespace(UChar32 c) { return c == '\t' || c == '\n' || c == '\r' || u_isUWhiteSpace(c); }

// Removed before splitting: NUL, the replacement character and control and format
// characters other than the whitespace ones.
bool isDropped(UChar32 c) {
    if (c == 0 || c == 0xFFFD) return true;
    // Must come before the category test: tab and newline are control characters too, and dropping
    // them would join the words on either side.
    if (isMiniLMWhitespace(c)) return false;
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isPunctuationOrSymbol(UChar32 c) {
    // ASCII's non-alphanumeric printable characters count whatever their class ("$", "^").
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
    // u_ispunct covers the punctuation categories but not symbols such as "€", hence the category
    // test after it.
    if (u_ispunct(c)) return true;
    const auto type = u_charType(c);
    return type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
}

void appendCodePoint(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::size_t MiniLMTokenizer::Encoding::length() const {
    // For a result of encode this counts the start id, the pieces and the separator: a one-piece
    // text gives 3.
    return static_cast<std::size_t>(std::count(attentionMask.begin(), attentionMask.end(), 1));
}

std::optional<MiniLMTokenizer> MiniLMTokenizer::fromVocabularyFile(const std::filesystem::path& path) {
    auto text = readFile(path);
    std::optional<MiniLMTokenizer> tokenizer;
    if (text) tokenizer = fromVocabularyText(*text);
    if (!tokenizer) logLine("❌ MiniLMTokenizer: Failed to load vocab.txt from the model folder");
    else logLine("✅ MiniLMTokenizer: Loaded " + std::to_string(tokenizer->vocabularySize()) + " tokens from vocab");
    return tokenizer;
}

std::optional<MiniLMTokenizer> MiniLMTokenizer::fromVocabularyText(std::string_view text) {
    if (!isValidUtf8Text(text)) return std::nullopt;
    MiniLMTokenizer tokenizer;
    std::int32_t number = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // i runs one past the end so that a last line without a line break is stored as well.
        if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
        // Keeps number + 1 below from overflowing.
        if (number == INT32_MAX) return std::nullopt;
        if (i > start) {
            std::string piece(text.substr(start, i - start));
            // body is a view into piece, so it has to be measured before piece is moved into the
            // map. "##ing" counts as 3.
            const std::string_view body = piece.rfind("##", 0) == 0 ? std::string_view(piece).substr(2) : piece;
            tokenizer.longestPiece_ = std::max(tokenizer.longestPiece_, codePointCount(body));
            tokenizer.vocab_[std::move(piece)] = number;
            // Follows the last non-empty line, so it can exceed vocab_.size() when lines are blank
            // or repeated: "a\n\nb" gives ids 0 and 2, a limit of 3 and a size of 2.
            tokenizer.idLimit_ = number + 1;
        }
        ++number;
        start = i + 1;
    }
    // A non-empty line must exist at id 102 or later: a limit of 103 passes, 102 fails. The text
    // of the special tokens' lines is not compared.
    if (tokenizer.idLimit_ <= sepTokenId) return std::nullopt;
    return tokenizer;
}

// The lookup is exact, so a continuation piece must be given with its prefix: "##ing" and "ing"
// are different keys.
std::optional<std::int32_t> MiniLMTokenizer::idOf(const std::string& token) const {
    auto found = vocab_.find(token);
    if (found == vocab_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> MiniLMTokenizer::tokenizeBasic(std::string_view text) const {
    std::vector<std::string> tokens;
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return tokens;
    icu::UnicodeString unicodeText = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; Turkish rules, for
    // example, would lower-case "I" to a dotless i.
    unicodeText.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status) && nfd) {
        // Decomposition splits "é" into "e" and a combining accent, which the loop below drops as
        // a non-spacing mark. If normalisation fails, the lower-cased text is used as it is.
        icu::UnicodeString decomposed = nfd->normalize(unicodeText, status);
        if (U_SUCCESS(status)) unicodeText = std::move(decomposed);
    }

    std::string word;
    auto endWord = [&] {
        if (!word.empty()) tokens.push_back(std::move(word));
        // A moved-from string has unspecified contents, so it is emptied before the next word
        // begins.
        word.clear();
    };
    for (int32_t i = 0; i < unicodeText.length();) {
        const UChar32 c = unicodeText.char32At(i);
        i += U16_LENGTH(c);
        // Skipping does not end the word: "co", a soft hyphen and "op" give the single word
        // "coop".
        if (isDropped(c) || u_charType(c) == U_NON_SPACING_MARK) continue;
        if (isMiniLMWhitespace(c)) {
            endWord();
        } else if (isPunctuationOrSymbol(c) || isCjkIdeograph(c)) {
            // The word so far goes out before the character itself, which keeps text order:
            // "don't" gives "don", "'" and "t".
            endWord();
            std::string single;
            appendCodePoint(single, c);
            tokens.push_back(std::move(single));
        } else {
            appendCodePoint(word, c);
        }
    }
    endWord();
    return tokens;
}

void MiniLMTokenizer::appendWordPieces(const std::string& word, std::vector<std::int32_t>& ids,
                                       std::size_t capacity) const {
    if (ids.size() >= capacity) return;
    // A word that is itself a token needs no cutting.
    if (auto whole = vocab_.find(word); whole != vocab_.end()) {
        ids.push_back(whole->second);
        return;
    }
    // Byte offsets of the word's code points, its end included.
    std::vector<std::size_t> offsets;
    // Cuts may fall only between code points: "жук", two bytes a letter, gives offsets 0, 2, 4 and
    // 6, so 3 characters.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) offsets.push_back(i);
    offsets.push_back(word.size());
    const std::size_t characters = offsets.size() - 1;

    std::string candidate;
    std::size_t start = 0;
    while (start < characters && ids.size() < capacity) {
        std::optional<std::int32_t> found;
        // Greedy search from the longest possible piece down. With only "un" and "##able" known,
        // "unable" is shortened until "un" matches, then the search restarts at character 2 and
        // finds "##able". The minimum of 1 makes sure at least one character is tried.
        std::size_t end = std::min(characters, start + std::max<std::size_t>(longestPiece_, 1));
        for (; end > start; --end) {
            candidate.assign(start == 0 ? "" : "##");
            candidate.append(word, offsets[start], offsets[end] - offsets[start]);
            if (auto hit = vocab_.find(candidate); hit != vocab_.end()) {
                found = hit->second;
                break;
            }
        }
        if (found) {
            ids.push_back(*found);
            start = end;
        } else {
            // Only this character becomes unknown. The rest of the word is still searched, as
            // continuation pieces, because start is no longer 0.
            ids.push_back(unkTokenId);
            start += 1;
        }
    }
}

MiniLMTokenizer::Encoding MiniLMTokenizer::encode(std::string_view text) const {
    Encoding encoding;
    encoding.inputIds.reserve(maxLength);
    encoding.inputIds.push_back(clsTokenId);
    for (const auto& word : tokenizeBasic(text)) {
        // Once the capacity is reached no later word can add an id. The word that reaches it may
        // be cut between its pieces.
        if (encoding.inputIds.size() >= kMiniLMPieceCapacity) break;
        appendWordPieces(word, encoding.inputIds, kMiniLMPieceCapacity);
    }
    encoding.inputIds.push_back(sepTokenId);
    // The mask must be filled before the ids are padded, while their count is still that of the
    // real tokens. Empty text gives the start id, the separator and 126 padding ids, with two ones
    // in the mask.
    encoding.attentionMask.assign(encoding.inputIds.size(), 1);
    encoding.inputIds.resize(maxLength, padTokenId);
    encoding.attentionMask.resize(maxLength, 0);
    return encoding;
}

}  // namespace ombrel::platform
