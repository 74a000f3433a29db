#include "Platform/MiniLMModel.h"
#include "Platform/MiniLMTokenizer.h"
#include "Platform/SafeTensorsFile.h"

#include "Support/TempDir.h"
#include "Support/TinyMiniLMModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using ombrel::platform::MiniLMModel;
using ombrel::platform::MiniLMTokenizer;

// The default encoder and its bag-of-words form (with words of its own appended to the
// vocabulary) give the reference's vectors.
TEST(MiniLMModel, MatchesTheNumPyReference) {
    struct Case {
        const char* name;
        std::vector<std::string> extraWords;  // none: the default encoder
    };
    const Case cases[] = {{"default", {}}, {"bag of words", {"rosarian", "pruning"}}};
    std::string longText;
    for (int i = 0; i < 80; ++i) longText += "hello, world ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ombrel::test::TempDir folder;
        if (c.extraWords.empty()) {
            ASSERT_NO_FATAL_FAILURE(ombrel::test::writeTinyMiniLMModel(folder.path()));
        } else {
            ASSERT_NO_FATAL_FAILURE(ombrel::test::writeBagOfWordsMiniLMModel(folder.path(), c.extraWords));
        }
        auto tokenizer = MiniLMTokenizer::fromVocabularyFile(folder / "vocab.txt");
        ASSERT_TRUE(tokenizer);
        auto model = MiniLMModel::load(folder / "model.safetensors");
        EXPECT_EQ(model.hiddenSize(), 64u);
        EXPECT_EQ(model.layerCount(), 6u);

        std::vector<std::string> texts = {"Hello, World!", "the map topic page", "don't e-mail", "中文 café",
                                          "a", longText};
        // The words come after the vocabulary's own 136 tokens, whose ids stay.
        for (std::size_t i = 0; i < c.extraWords.size(); ++i) {
            EXPECT_EQ(tokenizer->idOf(c.extraWords[i]), static_cast<std::int32_t>(136 + i));
            texts.push_back("the " + c.extraWords[i] + " garden");
        }
        EXPECT_EQ(tokenizer->idOf("##x"), 135);
        std::vector<std::vector<std::int32_t>> idLists;
        std::vector<std::vector<float>> vectors;
        for (const auto& text : texts) {
            auto encoding = tokenizer->encode(text);
            idLists.emplace_back(encoding.inputIds.begin(),
                                 encoding.inputIds.begin() + static_cast<std::ptrdiff_t>(encoding.length()));
            auto vector = model.embed(encoding.inputIds, encoding.attentionMask);
            ASSERT_TRUE(vector) << text;
            vectors.push_back(*vector);
        }
        auto reference = ombrel::test::referenceMiniLMEmbeddings(folder.path(), idLists);
        ASSERT_EQ(reference.size(), texts.size());
        for (std::size_t t = 0; t < texts.size(); ++t) {
            ASSERT_EQ(vectors[t].size(), 64u);
            ASSERT_EQ(reference[t].size(), 64u);
            double norm = 0;
            for (std::size_t k = 0; k < 64; ++k) {
                EXPECT_NEAR(vectors[t][k], reference[t][k], 1e-5) << texts[t] << " [" << k << "]";
                norm += double(vectors[t][k]) * vectors[t][k];
            }
            EXPECT_NEAR(norm, 1.0, 1e-5);
        }
        // Different texts give different vectors.
        EXPECT_GT(std::abs(vectors[0][0] - vectors[1][0]) + std::abs(vectors[0][1] - vectors[1][1]), 1e-4);
    }
}

// At the real width the bag-of-words encoder's words are orthogonal: a word's cosine
// with a text is its share of the text's words, whatever the order.
TEST(MiniLMModel, TheBagOfWordsEncoderScoresATextByItsShareOfAWord) {
    ombrel::test::TempDir folder;
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeBagOfWordsMiniLMModel(folder.path(), {"rosarian", "pruning"}, true));
    auto tokenizer = MiniLMTokenizer::fromVocabularyFile(folder / "vocab.txt");
    ASSERT_TRUE(tokenizer);
    const auto model = MiniLMModel::load(folder / "model.safetensors");
    auto embed = [&](const std::string& text) {
        const auto encoding = tokenizer->encode(text);
        return model.embed(encoding.inputIds, encoding.attentionMask).value_or(std::vector<float>{});
    };
    auto cosine = [](const std::vector<float>& a, const std::vector<float>& b) {
        double dot = 0;
        for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) dot += double(a[k]) * b[k];
        return dot;
    };
    const auto word = embed("rosarian");
    ASSERT_EQ(word.size(), 384u);
    const struct {
        const char* text;
        double cosine;
    } texts[] = {{"Rosarian", 1.0},
                 {"rosarian pruning", 1 / std::sqrt(2.0)},
                 {"the garden, rosarian pruning", 1 / std::sqrt(5.0)},
                 {"pruning the rosarian garden rosarian", 2 / std::sqrt(7.0)},
                 {"pruning the garden", 0.0}};
    for (const auto& t : texts) EXPECT_NEAR(cosine(word, embed(t.text)), t.cosine, 1e-5) << t.text;
}

// The attention rows and the feed-forward width not multiples of the four lanes the
// encoder's softmax and GELU work in: the odd tails still match the reference.
TEST(MiniLMModel, ShortTextsAndAnOddFeedForwardWidthMatchTheReference) {
    ombrel::test::TempDir folder;
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeMiniLMModelOfShape(folder.path(), 64, 2, 130));
    auto model = MiniLMModel::load(folder / "model.safetensors");
    std::vector<std::vector<std::int32_t>> idLists;
    for (std::int32_t length = 1; length <= 9; ++length) {
        std::vector<std::int32_t> ids{101};
        for (std::int32_t i = 1; i < length; ++i) ids.push_back(104 + (i * 7) % 30);
        idLists.push_back(ids);
    }
    const auto reference = ombrel::test::referenceMiniLMEmbeddings(folder.path(), idLists);
    ASSERT_EQ(reference.size(), idLists.size());
    for (std::size_t t = 0; t < idLists.size(); ++t) {
        const std::vector<std::int32_t> mask(idLists[t].size(), 1);
        const auto vector = model.embed(idLists[t], mask);
        ASSERT_TRUE(vector);
        ASSERT_EQ(vector->size(), reference[t].size());
        for (std::size_t k = 0; k < vector->size(); ++k)
            EXPECT_NEAR((*vector)[k], reference[t][k], 1e-5) << idLists[t].size() << " ids [" << k << "]";
    }
}

TEST(MiniLMModel, RefusesIdsItCannotEmbed) {
    ombrel::test::TempDir folder;
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeTinyMiniLMModel(folder.path()));
    auto model = MiniLMModel::load(folder / "model.safetensors");
    const std::vector<std::int32_t> mask = {1, 1, 1};
    EXPECT_FALSE(model.embed(std::vector<std::int32_t>{101, 99999, 102}, mask));
    EXPECT_FALSE(model.embed(std::vector<std::int32_t>{101, -4, 102}, mask));
    EXPECT_FALSE(model.embed(std::vector<std::int32_t>{101, 102, 0}, std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_FALSE(model.embed(std::vector<std::int32_t>{101, 102}, mask));
}

TEST(MiniLMModel, RejectsDamagedWeights) {
    ombrel::test::TempDir folder;
    ASSERT_NO_FATAL_FAILURE(ombrel::test::writeTinyMiniLMModel(folder.path()));
    const auto path = folder / "model.safetensors";
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 100);  // cut short: the last tensor runs past the end
    EXPECT_THROW(MiniLMModel::load(path), std::runtime_error);
    {
        std::ofstream out(folder / "other.safetensors", std::ios::binary);
        const std::string header = R"({"x":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
        std::uint64_t length = header.size();
        out.write(reinterpret_cast<const char*>(&length), 8);
        out << header << std::string(4, '\0');
    }
    EXPECT_THROW(MiniLMModel::load(folder / "other.safetensors"), std::runtime_error);
    EXPECT_THROW(MiniLMModel::load(folder / "absent.safetensors"), std::runtime_error);
}
