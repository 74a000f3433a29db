#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::platform {

/// The WordPiece tokenizer of the sentence embedder: BERT's uncased vocabulary (one
/// token a line, its id the line number from 0, continuation pieces prefixed "##").
/// Text is lower-cased, its accents stripped (canonical decomposition, combining marks
/// dropped) and control characters removed, then split at whitespace, punctuation,
/// symbols and CJK ideographs; each word is cut into the longest known pieces, a
/// character no piece covers giving one unknown id. Every encoding is exactly
/// `maxLength` ids: the start id, at most 126 piece ids, the separator, padding.
/// Immutable once made: any thread may encode with one tokenizer at the same time.
class MiniLMTokenizer {
public:
    static constexpr std::int32_t padTokenId = 0;
    static constexpr std::int32_t unkTokenId = 100;
    static constexpr std::int32_t clsTokenId = 101;
    static constexpr std::int32_t sepTokenId = 102;
    static constexpr std::int32_t maskTokenId = 103;
    static constexpr std::size_t maxLength = 128;

    struct Encoding {
        std::vector<std::int32_t> inputIds;       // maxLength entries
        std::vector<std::int32_t> attentionMask;  // 1 for real tokens, 0 for padding
        /// The number of real tokens (the leading ones of the mask).
        std::size_t length() const;
    };

    /// Reads the vocabulary file; nothing (logged) when it is missing, not UTF-8, or
    /// lacks the special tokens' lines.
    static std::optional<MiniLMTokenizer> fromVocabularyFile(const std::filesystem::path& path);
    /// The vocabulary from its text: pieces split at every '\r' and '\n', an empty piece
    /// still using up its id, a repeated token keeping its last id. Nothing when the
    /// text is not UTF-8 or has fewer than sepTokenId + 2 lines.
    static std::optional<MiniLMTokenizer> fromVocabularyText(std::string_view text);

    Encoding encode(std::string_view text) const;

    /// The words and punctuation of `text` after normalisation, before WordPiece.
    std::vector<std::string> tokenizeBasic(std::string_view text) const;

    std::size_t vocabularySize() const { return vocab_.size(); }
    /// One past the largest id of the vocabulary.
    std::int32_t idLimit() const { return idLimit_; }
    std::optional<std::int32_t> idOf(const std::string& token) const;

private:
    MiniLMTokenizer() = default;
    /// Appends the pieces of one word while `ids` holds fewer than `capacity` ids.
    void appendWordPieces(const std::string& word, std::vector<std::int32_t>& ids, std::size_t capacity) const;

    std::unordered_map<std::string, std::int32_t> vocab_;
    std::int32_t idLimit_ = 0;
    /// The longest token of the vocabulary in code points ("##" not counted): longer
    /// candidates cannot match, so WordPiece never tries them.
    std::size_t longestPiece_ = 0;
};

}  // namespace ombrel::platform
