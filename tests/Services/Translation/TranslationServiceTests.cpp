/*
 * Covers what surrounds the translation engine: guessing a text's language, working out the user's
 * languages, deciding whether to offer a translation, and remembering finished ones. The cache
 * tests hand TranslationCache a Perform function in place of an engine and watch which texts reach
 * it. Tasks run to their end through awaitTask on the fixture's scheduler, and a thrown exception
 * comes back in the outcome instead of leaving the call.
 */
#include "Services/Translation/TranslationCache.h"
#include "Services/Translation/SystemTranslationService.h"
#include "Services/Translation/TranslationService.h"

#include "Platform/LanguageDetection.h"
#include "Support/AwaitTask.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::translation;

TEST(TranslationLanguageDetection, RecognisesClearCutTexts) {
    struct Case {
        const char* expected;
        const char* text;
    } cases[] = {
        {"de", "Die Bundesregierung hat am Mittwoch beschlossen, die Förderung für erneuerbare Energien im kommenden "
               "Jahr deutlich zu erhöhen. Damit sollen vor allem kleine Betriebe und Haushalte unterstützt werden."},
        {"fr", "Le gouvernement a annoncé mercredi une hausse importante des aides pour les énergies renouvelables. "
               "Les petites entreprises et les ménages seront les premiers à en profiter l'année prochaine."},
        {"es", "El gobierno anunció el miércoles un aumento importante de las ayudas para las energías renovables. "
               "Las pequeñas empresas y los hogares serán los primeros en beneficiarse el próximo año."},
        {"ja", "政府は水曜日、再生可能エネルギーへの支援を来年大幅に増やすと発表しました。中小企業や家庭が最初に恩恵を受ける見込みです。"},
        {"en", "The government announced on Wednesday a significant increase in support for renewable energy. Small "
               "businesses and households will be the first to benefit next year."},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::language_detection::detect(c.text), c.expected) << c.text;
    EXPECT_EQ(platform::language_detection::detect(""), std::nullopt);
}

TEST(TranslationLanguageDetection, UserLanguagesFromLocaleNames) {
    using platform::language_detection::languagesFromLocaleNames;
    struct Case {
        // Region, encoding and modifier are cut off and repeats collapse, so four spellings of de
        // give one entry; C and POSIX read as English. An empty list stays empty, and the fallback
        // to English is left to systemLanguage(), tested below.
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de", "en"}},
        {{"C"}, {"en"}},
        {{"POSIX"}, {"en"}},
        {{"pt_BR@euro", "en_GB"}, {"pt", "en"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(languagesFromLocaleNames(c.names), c.expected);
    EXPECT_EQ(platform::language_detection::displayName("de"), "German");
    EXPECT_EQ(platform::language_detection::displayName(""), "Unknown");
}

TEST(TranslationService, OffersAnyLanguageButTheUsersFirst) {
    std::vector<std::string> languages = {"de", "en"};
    // The function reads the local list by reference, so clearing it further down reaches the
    // service already built.
    TranslationService service({{}, [&] { return languages; }});
    struct Case {
        std::optional<std::string> detected;
        // Being the user's second language does not block the offer, so en is true. The comparison
        // is exact, which is why DE does not match de, and an unknown or empty language gets no
        // offer.
        bool offered;
    } cases[] = {{"fr", true}, {"de", false}, {"en", true}, {std::nullopt, false}, {"", false}, {"DE", true}};
    for (const auto& c : cases) EXPECT_EQ(service.shouldOfferTranslation(c.detected), c.offered) << c.detected.value_or("∅");
    languages.clear();
    EXPECT_EQ(service.systemLanguage(), "en") << "no preferred language reads as English";
    // With the list empty English takes the first place, so the same text that was offered above
    // no longer is.
    EXPECT_FALSE(service.shouldOfferTranslation("en"));
}

namespace {

struct TranslationCacheTest : test::MainSchedulerTest {
    TranslationCache cache;
    int performed = 0;
    std::vector<std::string> lastAsked;
    // Stands in for the engine: it counts its calls and returns its input in capitals, so a test
    // can recognise an answer and see exactly which texts were asked for.
    TranslationCache::Perform upperCase() {
        return [this](std::vector<std::string> texts) -> platform::Task<std::vector<std::string>> {
            ++performed;
            // Copied before the loop changes texts in place; afterwards it would hold the
            // capitals.
            lastAsked = texts;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            for (auto& t : texts)
                for (auto& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            co_return texts;
        };
    }
};

}  // namespace

TEST_F(TranslationCacheTest, TranslatesOnlyWhatItHasNotSeen) {
    test::LogCapture log;
    auto first = test::awaitTask(scheduler, cache.translate({"ab", "cd"}, "French", "English", upperCase()));
    ASSERT_TRUE(first.value);
    EXPECT_EQ(*first.value, (std::vector<std::string>{"AB", "CD"}));
    // ab and cd are remembered, so ef alone goes to the engine, yet the result follows the order
    // of this request.
    auto second = test::awaitTask(scheduler, cache.translate({"cd", "ef", "ab"}, "French", "English", upperCase()));
    ASSERT_TRUE(second.value);
    EXPECT_EQ(*second.value, (std::vector<std::string>{"CD", "EF", "AB"}));
    EXPECT_EQ(lastAsked, (std::vector<std::string>{"ef"}));
    auto other = test::awaitTask(scheduler, cache.translate({"ab"}, "French", "German", upperCase()));
    EXPECT_EQ(lastAsked, (std::vector<std::string>{"ab"})) << "another pair is another entry";
    // ab, cd and ef from French to English, plus ab from French to German.
    EXPECT_EQ(cache.size(), 4u);
    const int before = performed;
    auto cached = test::awaitTask(scheduler, cache.translate({"ab", "cd"}, "French", "English", upperCase()));
    EXPECT_EQ(performed, before) << "both texts are answered from the cache";
    ASSERT_TRUE(cached.value);
    EXPECT_EQ(*cached.value, (std::vector<std::string>{"AB", "CD"}));
    // An empty request succeeds with an empty list and does not call the engine.
    auto empty = test::awaitTask(scheduler, cache.translate({}, "French", "English", upperCase()));
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->empty());
    EXPECT_EQ(performed, before);
}

TEST_F(TranslationCacheTest, ShortOrFailedAnswersAreNotKept) {
    // One empty string for two texts: the missing second answer is filled in as empty, so the
    // result keeps the length of the request.
    TranslationCache::Perform shortAnswer = [](std::vector<std::string>) -> platform::Task<std::vector<std::string>> {
        co_return std::vector<std::string>{""};
    };
    auto outcome = test::awaitTask(scheduler, cache.translate({"ab", "cd"}, "fr", "en", shortAnswer));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(cache.size(), 0u) << "empty answers are tried again next time";
    TranslationCache::Perform failing = [](std::vector<std::string>) -> platform::Task<std::vector<std::string>> {
        throw std::runtime_error("engine down");
        // Never reached, but a co_return makes the lambda a coroutine; without it the exception
        // would leave the call itself instead of being carried by the task.
        co_return std::vector<std::string>{};
    };
    auto failed = test::awaitTask(scheduler, cache.translate({"ab"}, "fr", "en", failing));
    EXPECT_EQ(failed.errorText(), "engine down");
    // There is room for two entries, so the third store pushes out a, the first one in.
    TranslationCache small(2);
    small.store("a", "1"), small.store("b", "2"), small.store("c", "3");
    EXPECT_EQ(small.size(), 2u);
    EXPECT_FALSE(small.lookup("a")) << "the oldest goes first";
}

TEST_F(TranslationCacheTest, TheSystemTranslatorIsUnavailableOnLinux) {
    auto& system = SystemTranslationService::shared();
    EXPECT_FALSE(system.isAvailable());
    // Asking whether a pair can be translated is answered with false, while translating anyway
    // throws, so a caller meets the missing translator in two different ways.
    auto can = test::awaitTask(scheduler, system.canTranslate("de", "en"));
    ASSERT_TRUE(can.value);
    EXPECT_FALSE(*can.value);
    auto translated = test::awaitTask(scheduler, system.translate({"Hallo"}, "de", "en"));
    EXPECT_TRUE(translated.threw<SystemTranslationService::Unavailable>());
}
