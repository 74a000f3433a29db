#include "Platform/MiniLMTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using ombrel::platform::MiniLMTokenizer;

namespace {

const std::vector<std::string> kTokenizerWords = {"hello", ",", "world", "!", "don", "'", "t", "e", "-", "mail",
                                                  "un", "##believ", "##able", "cafe", "naive", "中", "文", "a",
                                                  "##b", "x", "##x"};

std::string tokenizerVocabularyText() {
    std::string text = "[PAD]\n";
    for (int i = 1; i < 100; ++i) text += "[unused" + std::to_string(i) + "]\n";
    text += "[UNK]\n[CLS]\n[SEP]\n[MASK]\n";
    for (const auto& word : kTokenizerWords) text += word + "\n";
    return text;
}

std::int32_t idOfWord(const std::string& word) {
    auto found = std::find(kTokenizerWords.begin(), kTokenizerWords.end(), word);
    return 104 + static_cast<std::int32_t>(found - kTokenizerWords.begin());
}

MiniLMTokenizer testTokenizer() { return *MiniLMTokenizer::fromVocabularyText(tokenizerVocabularyText()); }

std::vector<std::int32_t> realIds(const MiniLMTokenizer::Encoding& encoding) {
    return {encoding.inputIds.begin(), encoding.inputIds.begin() + static_cast<std::ptrdiff_t>(encoding.length())};
}

}  // namespace

TEST(MiniLMTokenizer, EncodesHandCheckedTexts) {
    const auto tokenizer = testTokenizer();
    const std::int32_t unk = MiniLMTokenizer::unkTokenId;
    struct Case {
        const char* text;
        std::vector<std::int32_t> pieces;  // between the start and separator ids
    } cases[] = {
        {"Hello, World!", {idOfWord("hello"), idOfWord(","), idOfWord("world"), idOfWord("!")}},
        {"don't", {idOfWord("don"), idOfWord("'"), idOfWord("t")}},
        {"e-mail", {idOfWord("e"), idOfWord("-"), idOfWord("mail")}},
        // Known first piece, then continuation pieces.
        {"UNBELIEVABLE", {idOfWord("un"), idOfWord("##believ"), idOfWord("##able")}},
        // A character no piece covers gives one unknown id; matching goes on after it.
        {"aqb", {idOfWord("a"), unk, idOfWord("##b")}},
        {"xxx", {idOfWord("x"), idOfWord("##x"), idOfWord("##x")}},
        // Accents are stripped as the uncased vocabulary expects; case folds first.
        {"Café NAÏVE", {idOfWord("cafe"), idOfWord("naive")}},
        // CJK ideographs stand alone even without spaces.
        {"中文hello", {idOfWord("中"), idOfWord("文"), idOfWord("hello")}},
        // Symbols split like punctuation; an unknown one is one unknown id.
        {"hello😀world", {idOfWord("hello"), unk, idOfWord("world")}},
        // Format characters (a zero-width space) and control characters vanish.
        {"hel\u200Blo\x07", {idOfWord("hello")}},
        {"  hello \n\t world  ", {idOfWord("hello"), idOfWord("world")}},
        {"", {}},
        {" \n ", {}},
    };
    for (const auto& c : cases) {
        auto encoding = tokenizer.encode(c.text);
        std::vector<std::int32_t> expected = {MiniLMTokenizer::clsTokenId};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        expected.push_back(MiniLMTokenizer::sepTokenId);
        EXPECT_EQ(realIds(encoding), expected) << c.text;
        ASSERT_EQ(encoding.inputIds.size(), MiniLMTokenizer::maxLength) << c.text;
        ASSERT_EQ(encoding.attentionMask.size(), MiniLMTokenizer::maxLength) << c.text;
        for (std::size_t i = expected.size(); i < MiniLMTokenizer::maxLength; ++i) {
            EXPECT_EQ(encoding.inputIds[i], MiniLMTokenizer::padTokenId) << c.text;
            EXPECT_EQ(encoding.attentionMask[i], 0) << c.text;
        }
    }
}

TEST(MiniLMTokenizer, BasicSplitKeepsPunctuationAsTokens) {
    EXPECT_EQ(testTokenizer().tokenizeBasic("Hello, World!"), (std::vector<std::string>{"hello", ",", "world", "!"}));
    EXPECT_EQ(testTokenizer().tokenizeBasic("5$ a+b"), (std::vector<std::string>{"5", "$", "a", "+", "b"}));
}

TEST(MiniLMTokenizer, TruncatesToOneHundredTwentyEightIds) {
    const auto tokenizer = testTokenizer();
    auto repeated = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "hello ";
        return text;
    };
    for (int count : {126, 127, 300}) {
        auto encoding = tokenizer.encode(repeated(count));
        EXPECT_EQ(encoding.length(), MiniLMTokenizer::maxLength) << count;
        EXPECT_EQ(encoding.inputIds.front(), MiniLMTokenizer::clsTokenId);
        EXPECT_EQ(encoding.inputIds.back(), MiniLMTokenizer::sepTokenId) << count;
        EXPECT_EQ(std::count(encoding.inputIds.begin(), encoding.inputIds.end(), idOfWord("hello")), 126) << count;
    }
    // A word cut into pieces stops at the limit too, mid-word.
    auto encoding = tokenizer.encode(std::string(500, 'x'));
    EXPECT_EQ(encoding.length(), MiniLMTokenizer::maxLength);
    EXPECT_EQ(encoding.inputIds[127], MiniLMTokenizer::sepTokenId);
    auto shorter = tokenizer.encode(repeated(125));
    EXPECT_EQ(shorter.length(), 127u);
}

TEST(MiniLMTokenizer, VocabularyLinesKeepTheirNumbers) {
    auto tokenizer = MiniLMTokenizer::fromVocabularyText(tokenizerVocabularyText() + "\nafterblank\n");
    ASSERT_TRUE(tokenizer);
    EXPECT_EQ(tokenizer->idOf("afterblank"), 104 + static_cast<std::int32_t>(kTokenizerWords.size()) + 1);
    EXPECT_EQ(tokenizer->idOf("[UNK]"), 100);

    // Too short to hold the special tokens, or not UTF-8: no tokenizer.
    EXPECT_FALSE(MiniLMTokenizer::fromVocabularyText("[PAD]\n[UNK]\n"));
    EXPECT_FALSE(MiniLMTokenizer::fromVocabularyText(tokenizerVocabularyText() + "\xff\xfe\n"));
}
