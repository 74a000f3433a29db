#include "Services/HeroImageRules.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::hero_image;

namespace {

const Url kBase = *Url::parse("http://shop.example.com:8080/items/lamp?id=3");

std::string answer(const std::optional<Url>& url) { return url ? url->absoluteString() : "none"; }

}  // namespace

TEST(HeroImageRules, ScoresDisplayedAreaTimesBytesAndKeepsTheFirstOfEqualScores) {
    struct Case {
        Candidate candidate;
        double score;
    };
    const Case cases[] = {
        {{"https://a.example/p.png", 100, 5000}, 500'000},
        {{"https://a.example/p.jpg", 100, 5000}, 1'000'000},      // a JPEG counts double
        {{"https://a.example/p.JPEG", 100, 0}, 100 * 200 * 2},    // no size: 2 × area for a JPEG, then doubled
        {{"https://a.example/p.webp", 100, 0}, 100 * 400},        // 4 × area for anything else
        {{"https://a.example/p.jpg?w=2", 100, 0}, 100 * 400},     // a query after the extension is no JPEG
        {{"__data_img_7__", 100, 0}, 200},                        // an inline picture scores 2 × area
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(score(c.candidate), c.score) << c.candidate.src;

    const std::vector<Candidate> tie = {{"https://a.example/big.png", 900, 0}, {"https://a.example/b.png", 300, 0},
                                        {"https://a.example/same.png", 900, 0}};
    EXPECT_EQ(best(tie), 0u);
    EXPECT_EQ(best({{"https://a.example/small.png", 100, 50'000}, {"https://a.example/x.png", 300, 100}}), 0u)
        << "bytes weigh as much as area";
    EXPECT_FALSE(best({{"", 900, 0}, {"https://a.example/zero.png", 0, 0}}));
}

TEST(HeroImageRules, OnlyPublicWebAddressesAreFetched) {
    const std::pair<const char*, bool> cases[] = {
        {"https://cdn.example.com/a.jpg", true},
        {"http://cdn.example.com/a.jpg", true},
        {"file:///home/user/secret.png", false},
        {"ftp://cdn.example.com/a.jpg", false},
        {"data:image/png;base64,AAAA", false},
        {"http://127.0.0.1:8080/a.png", false},
        {"http://localhost/a.png", false},
        {"http://[::1]/a.png", false},
        {"http://192.168.1.10/a.png", false},
        {"http://10.0.0.2/a.png", false},
        {"http://172.20.1.1/a.png", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://printer.local/a.png", false},
        {"http://[fd00::1]/a.png", false},
        {"http://2130706433/a.png", false},
        {"http://0x7f.0.0.1/a.png", false},
        {"http://100.64.3.4/a.png", false},        // shared address space
        {"http://198.51.100.7/a.png", false},      // documentation range
        {"http://[2001:db8::1]/a.png", false},
        {"http://93.184.216.34/a.png", true},
    };
    for (const auto& [text, fetchable] : cases) {
        const auto url = Url::parse(text);
        EXPECT_EQ(url && isFetchableAddress(*url), fetchable) << text;
    }
    // The test allowance opens loopback alone, and only while it is set.
    setLoopbackAllowedForTesting(true);
    EXPECT_TRUE(isFetchableAddress(*Url::parse("http://127.0.0.1:8080/a.png")));
    EXPECT_FALSE(isFetchableAddress(*Url::parse("http://192.168.1.10/a.png")));
    EXPECT_FALSE(isFetchableAddress(*Url::parse("file:///tmp/a.png")));
    setLoopbackAllowedForTesting(false);
    EXPECT_FALSE(isFetchableAddress(*Url::parse("http://127.0.0.1:8080/a.png")));
}

TEST(HeroImageRules, ReadsMetaTagsAttributesAndDimensionsAsWritten) {
    EXPECT_EQ(extractMetaContent("<meta content=\"/c.png\" property=\"og:image\">", "property", "og:image"), "/c.png");
    EXPECT_EQ(extractMetaContent("<META PROPERTY='og:image' CONTENT='/a.png'>", "property", "og:image"), "/a.png");
    EXPECT_FALSE(extractMetaContent("<meta property=\"og:image:width\" content=\"1200\">", "property", "og:image"));
    EXPECT_EQ(extractMetaContent("<meta content='/second.png' property='og:image'><meta property='og:image' "
                                 "content='/first.png'>",
                                 "property", "og:image"),
              "/first.png")
        << "property before content wins over the other order wherever it stands";
    EXPECT_EQ(attributeValue("<img data-src='/lazy.jpg' src='/blank.gif'>", "src"), "/lazy.jpg");
    EXPECT_EQ(attributeValue("<img src = \"/a.jpg\">", "src"), "/a.jpg");
    EXPECT_FALSE(attributeValue("<img src=/a.jpg>", "src"));

    const std::pair<const char*, std::optional<std::int64_t>> dimensions[] = {
        {"<img width=\"640px\">", 640}, {"<img width=\"100%\">", std::nullopt}, {"<img width=\"12.5\">", std::nullopt},
        {"<img width=\" +300 \">", 300}, {"<img width=\"wide\">", std::nullopt}, {"<img>", std::nullopt},
    };
    for (const auto& [tag, value] : dimensions) EXPECT_EQ(extractDimension(tag, "width"), value) << tag;

    const std::pair<const char*, const char*> addresses[] = {
        {"//cdn.example.com/a.png", "https://cdn.example.com/a.png"},
        {"/img/a.png", "http://shop.example.com:8080/img/a.png"},
        {"thumb/a.png", "http://shop.example.com:8080/items/thumb/a.png"},
        {"https://other.example/a.png", "https://other.example/a.png"},
    };
    for (const auto& [text, resolved] : addresses) EXPECT_EQ(answer(resolveURL(text, kBase)), resolved) << text;
    EXPECT_FALSE(resolveURL("/a.png", *Url::parse("about:blank")));
}

TEST(HeroImageRules, TheHTMLFallbackScoresDeclaredSizesAndAddressWords) {
    test::LogCapture quiet;
    struct Case {
        const char* name;
        std::string html;
        const char* found;
    };
    const Case cases[] = {
        {"16:9 passes, a wider one is skipped",
         "<img src='/a.jpg' width='1920' height='1079'><img src='/b.jpg' width='1920' height='1080'>",
         "http://shop.example.com:8080/b.jpg"},
        {"200 × 200 is the threshold", "<img src='/p.jpg' width='200' height='200'>", "http://shop.example.com:8080/p.jpg"},
        {"199 × 200 falls short", "<img src='/p.jpg' width='199' height='200'>", "none"},
        {"a boost word lifts it", "<img src='/media/p.jpg' width='199' height='200'>",
         "http://shop.example.com:8080/media/p.jpg"},
        {"a hero keyword without sizes beats a plain 250 × 250",
         "<img src='/q.jpg' width='250' height='250'><img src='/images/x.jpg'>", "http://shop.example.com:8080/images/x.jpg"},
        {"a twice-used address is never answered",
         "<img src='/big.jpg' width='900' height='900'><img src='/big.jpg' width='900' height='900'>", "none"},
        {"excluded words and dp sizes",
         "<img src='/logo.jpg' width='900' height='900'><img src='/sprite_2x.png' width='900' height='900'>"
         "<img src='/a_48dp.png' width='900' height='900'><img src='/favicon-big.png' width='900' height='900'>",
         "none"},
        {"small sides are skipped", "<img src='/p.jpg' width='99' height='2000'>", "none"},
        {"equal scores: the earlier wins",
         "<img src='/one.jpg' width='300' height='300'><img src='/two.jpg' width='300' height='300'>",
         "http://shop.example.com:8080/one.jpg"},
        {"a percent width counts as missing", "<img src='/product/lamp.jpg' width='100%' height='400'>",
         "http://shop.example.com:8080/product/lamp.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(findLargestImage(c.html, kBase)), c.found) << c.name;

    EXPECT_EQ(answer(findBestImageURL("<meta property='og:image' content='/share.SVG'><meta name='twitter:image' "
                                      "content='/tw.png'><img src='/x.jpg' width='900' height='900'>",
                                      kBase)),
              "http://shop.example.com:8080/tw.png")
        << "an SVG sharing picture is passed over";
    EXPECT_EQ(answer(findBestImageURL("<meta property='og:image' content='file:///etc/passwd.png'>", kBase)),
              "file:///etc/passwd.png")
        << "the reader answers what the page says; the fetch refuses it";
}

TEST(HeroImageRules, InlineImageReferencesNameAWholeIndex) {
    const struct {
        const char* ref;
        std::optional<std::size_t> index;
    } cases[] = {
        {"__data_img_7__", 7},       {"__data_img_0__", 0},  {"__data_img_+3__", 3},
        {"__data_img_x__", {}},      {"__data_img___", {}},  {"__data_img_-1__", {}},
        {"__data_img_7.5__", {}},    {"__data_img_99999999999999999999__", {}},
        {"__data_img_1000001__", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inlineImageIndex(c.ref), c.index) << c.ref;
}

TEST(HeroImageRules, DataURLsDecodeWithinTheirBound) {
    // "GIF89a" in base64 is "R0lGODlh".
    EXPECT_EQ(decodeDataURL("data:image/gif;base64,R0lGODlh", 100), "GIF89a");
    EXPECT_EQ(decodeDataURL("data:image/gif;base64,R0lG\nOD lh", 100), "GIF89a") << "characters outside base64 are ignored";
    EXPECT_EQ(decodeDataURL("data:image/gif;base64,R0lGODlhAA", 100), std::string("GIF89a\0", 7)) << "padding is optional";
    EXPECT_FALSE(decodeDataURL("data:image/gif;base64R0lGODlh", 100)) << "no comma";
    EXPECT_FALSE(decodeDataURL("data:image/svg+xml,<svg/>", 100)) << "a payload that is no base64";
    EXPECT_FALSE(decodeDataURL("data:image/gif;base64,", 100));
    EXPECT_FALSE(decodeDataURL("data:image/gif;base64,R0lGODlh", 5)) << "more bytes than allowed";
    // A text longer than any base64 form of the bound is refused before it is read.
    const std::string huge = "data:image/jpeg;base64," + std::string(maxDataURLLength(300), 'A');
    EXPECT_FALSE(decodeDataURL(huge, 300));
    const std::string fits = "data:image/jpeg;base64," + std::string(400, 'A');
    ASSERT_TRUE(decodeDataURL(fits, 300));
    EXPECT_EQ(decodeDataURL(fits, 300)->size(), 300u);
}

TEST(HeroImageRules, LazyHintsAreWebAddressesOfPublicHostsOnly) {
    const Url page = *Url::parse("https://shop.example.com/items/lamp");
    const struct {
        std::string answer;
        const char* expected;
    } cases[] = {
        {"  /media/lamp-large.jpg\n", "https://shop.example.com/media/lamp-large.jpg"},
        {"zoom/lamp.png", "https://shop.example.com/items/zoom/lamp.png"},
        {"//cdn.example.net/lamp.webp", "https://cdn.example.net/lamp.webp"},
        {"", nullptr},
        {"   ", nullptr},
        {"/media/lamp.SVG", nullptr},
        {"javascript:alert(1)", nullptr},
        {"JavaScript:alert(1)//.jpg", nullptr},
        {"file:///etc/passwd", nullptr},
        {"http://192.168.1.1/router.png", nullptr},
        {"http://localhost/x.png", nullptr},
        {"ftp://files.example.com/x.png", nullptr},
        {"/" + std::string(3000, 'a') + ".jpg", nullptr},
    };
    for (const auto& c : cases) {
        const auto hint = lazyHintAddress(c.answer, page, 2048);
        EXPECT_EQ(answer(hint), c.expected ? c.expected : "none") << c.answer.substr(0, 40);
    }
}
