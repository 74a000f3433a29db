// The hero image searches of the thumbnail service: the in-page scan of a live page
// with its scoring and fall-backs, the HTML-only search, and the bounded fetch.

#include "Services/ThumbnailService.h"

#include "Platform/HttpClient.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace ombrel {

namespace {

/// The most candidates the scan answers, and the longest answer read.
constexpr std::size_t kMaxCandidates = 10;
// An answer longer than this is dropped whole, not cut: it bounds what `askPage` accepts for the
// scan, and `readScan` tests the text against it again before parsing.
constexpr std::size_t kMaxScanAnswerBytes = 256 * 1024;
// The loop in `fetchPicture` counts hops from 0 up to and including this value, so up to six
// requests go out: the first address and five redirects. A sixth redirect ends the search with no
// picture.
constexpr int kMaxHeroRedirects = 5;

// The body needs `OG_FILENAME` declared around it, which `imageScanScript` does. It runs two
// passes, img elements and then CSS backgrounds, sharing `taken` so that an address is listed
// once. Both sides must reach 150 and the longer may be at most three times the shorter: 600x200
// passes, 601x200 does not. Images of 50 to 149 are answered only when nothing larger was found. A
// long inline picture is answered as `__data_img_<i>__`, where i is its position among the
// document's img elements. The final slice of 10 has to agree with `kMaxCandidates`.
constexpr const char* kImageScanBody = R"JS(
  var CHROME = 'header, nav, footer, [role="banner"], [role="navigation"], [role="contentinfo"]';
  function inChrome(el) { return !!(el.closest && el.closest(CHROME)); }
  function isSvg(u) { var l = u.toLowerCase(); return /\.svg$/.test(l) || l.indexOf('.svg?') >= 0; }
  var list = Array.prototype.slice.call(document.getElementsByTagName('img'));
  var out = [], small = [], taken = Object.create(null), ogMatch = false;
  var stats = {total: list.length, hidden: 0, chrome: 0, small: 0};
  list.forEach(function (img, i) {
    var hidden;
    if (typeof img.checkVisibility === 'function')
      hidden = !img.checkVisibility({checkOpacity: true, checkVisibilityCSS: true});
    else
      hidden = img.offsetWidth === 0 && img.offsetHeight === 0;
    if (!hidden && inChrome(img)) { stats.chrome++; return; }
    var src = img.getAttribute('data-src') || img.getAttribute('data-lazy-src') || img.getAttribute('data-original') || '';
    if (!src || src.indexOf('data:') === 0) src = img.currentSrc || img.src || '';
    if (!src) return;
    if (src.indexOf('data:') === 0) { if (src.length < 2000) return; src = '__data_img_' + i + '__'; }
    else if (isSvg(src)) return;
    if (taken[src]) return;
    taken[src] = true;
    if (hidden) {
      stats.hidden++;
      if (img.naturalWidth < 50 && !/\.(jpg|jpeg|png|webp|gif|avif|bmp)/i.test(src)) return;
    }
    var w, h;
    if (hidden) { w = img.naturalWidth; h = img.naturalHeight; }
    else {
      var r = img.getBoundingClientRect();
      w = r.width > 0 ? r.width : img.naturalWidth;
      h = r.height > 0 ? r.height : img.naturalHeight;
    }
    if (w < 150 || h < 150) {
      stats.small++;
      if (w >= 50 && h >= 50) small.push({src: src, displayArea: w * h, fileSize: 0});
      return;
    }
    if (Math.max(w, h) > 3 * Math.min(w, h)) return;
    if (OG_FILENAME && src.toLowerCase().indexOf(OG_FILENAME) >= 0) ogMatch = true;
    out.push({src: src, displayArea: w * h, fileSize: 0});
  });
  var all = document.getElementsByTagName('*');
  for (var k = 0; k < all.length && k < 20000; k++) {
    var el = all[k];
    var bg = getComputedStyle(el).backgroundImage;
    if (!bg || bg.indexOf('url(') < 0) continue;
    var m = /url\(\s*["']?([^"')]+)["']?\s*\)/.exec(bg);
    if (!m) continue;
    var u = m[1];
    if (isSvg(u) || u.indexOf('data:') === 0 || taken[u]) continue;
    taken[u] = true;
    var b = el.getBoundingClientRect();
    if (b.width < 150 || b.height < 150) continue;
    if (Math.max(b.width, b.height) > 3 * Math.min(b.width, b.height)) continue;
    if (inChrome(el)) continue;
    out.push({src: u, displayArea: b.width * b.height, fileSize: 0});
  }
  var smallFallback = false;
  if (!out.length && small.length) { out = small; smallFallback = true; }
  out.sort(function (a, c) { return c.displayArea - a.displayArea; });
  return JSON.stringify({candidates: out.slice(0, 10), ogMatch: ogMatch, stats: stats, smallFallback: smallFallback});
)JS";

// `MAX` is a placeholder that the caller replaces with a number before running the script;
// unreplaced, it would be an undefined name in the page. The slice counts UTF-16 units, not bytes,
// so the caller bounds the text again.
constexpr const char* kPageHTMLScript =
    "(function(){ var e = document.documentElement; return e ? e.outerHTML.slice(0, MAX) : ''; })()";

// What `readScan` accepts from the scan's JSON. The candidates keep the script's order, largest
// display area first, and `generateHeroImageFromWebView` relies on that when it falls back to
// index 0.
struct ScanResult {
    std::vector<hero_image::Candidate> candidates;
    bool ogMatch = false;
    bool smallFallback = false;
    // -1 means the answer held no integer total, which is kept apart from 0, a page without any
    // img element; only 0 sends the search straight to the hinted pictures.
    std::int64_t total = -1;
};

// Checks the shape of the answer before using it, since it comes out of a web page. A missing or
// mistyped `candidates`, `ogMatch` or `smallFallback` rejects the whole scan, while a bad `src`,
// `displayArea` or `stats` only leaves the default value in place.
std::optional<ScanResult> readScan(const platform::JavaScriptResult& answer) {
    if (!answer.ok() || !answer.value.is_string()) return std::nullopt;
    const auto& text = answer.value.get_ref<const std::string&>();
    if (text.size() > kMaxScanAnswerBytes) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto candidates = json.find("candidates");
    const auto ogMatch = json.find("ogMatch");
    const auto smallFallback = json.find("smallFallback");
    if (candidates == json.end() || !candidates->is_array() || ogMatch == json.end() || !ogMatch->is_boolean() ||
        smallFallback == json.end() || !smallFallback->is_boolean())
        return std::nullopt;
    ScanResult scan;
    scan.ogMatch = ogMatch->get<bool>();
    scan.smallFallback = smallFallback->get<bool>();
    for (const auto& entry : *candidates) {
        if (!entry.is_object()) return std::nullopt;
        if (scan.candidates.size() == kMaxCandidates) break;
        hero_image::Candidate candidate;
        if (const auto src = entry.find("src"); src != entry.end() && src->is_string())
            candidate.src = src->get<std::string>();
        // An overlong address is blanked but its entry stays in the list; an empty `src` gets no
        // address to probe or fetch later.
        if (candidate.src.size() > ThumbnailService::kMaxHeroURLLength) candidate.src.clear();
        if (const auto area = entry.find("displayArea"); area != entry.end() && area->is_number())
            candidate.displayArea = area->get<double>();
        scan.candidates.push_back(std::move(candidate));
    }
    if (const auto stats = json.find("stats"); stats != json.end() && stats->is_object())
        if (const auto total = stats->find("total"); total != stats->end() && total->is_number_integer())
            scan.total = total->get<std::int64_t>();
    return scan;
}

// For a path such as "/a/Photo.JPG" this gives "photo.jpg", matching the script, which lowers each
// address before searching it. A path ending in a slash gives an empty name, and that turns the
// match off. The `unsigned char` parameter matters because `std::tolower` is undefined for
// negative values.
std::string lastPathComponentLowered(const Url& url) {
    std::string path = url.path();
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return last;
}

}  // namespace

// Dumping the name as JSON yields a quoted, ASCII-only literal, so quotes, backslashes and line
// breaks in a file name stay inside the string instead of ending it.
std::string ThumbnailService::imageScanScript(const std::string& ogFilename) {
    return "(function(){ var OG_FILENAME = " + nlohmann::json(ogFilename).dump(-1, ' ', true) + ";\n" +
           kImageScanBody + "})()";
}

platform::Task<std::optional<std::string>> ThumbnailService::fetchPicture(Url source, int minSide) {
    Url current = std::move(source);
    for (int hop = 0; hop <= kMaxHeroRedirects; ++hop) {
        if (!hero_image::isFetchableAddress(current)) co_return std::nullopt;
        // Redirects are followed here, each one checked like the first address.
        auto request = platform::HttpRequest::get(current);
        request.timeout = kHeroFetchSeconds;
        request.totalTimeout = kHeroFetchSeconds;
        request.maxRedirects = 0;
        request.publicAddressesOnly = true;  // a name that resolves to a local address is refused too
        request.setHeader("Accept", "image/*");
        platform::HttpClient::BoundedResponse fetched;
        try {
            auto fetching = platform::HttpClient::shared().performBounded(std::move(request), kMaxHeroFetchBytes);
            fetched = co_await fetching;
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
        // Tested before the status and the type: a body over the limit is given up, never passed
        // on in part.
        if (fetched.tooLarge) {
            platform::logLine("📸 Hero image too large, not kept: " + current.redactedForLog());
            co_return std::nullopt;
        }
        const int status = fetched.response.status;
        if (status >= 300 && status < 400) {
            const auto location = fetched.response.header("location");
            // A relative location is resolved against the address of this hop, not the first one.
            // A redirect without a location, or with one that does not resolve, ends the fetch.
            const auto next = location ? current.resolve(*location) : std::nullopt;
            if (!next) co_return std::nullopt;
            current = *next;
            continue;
        }
        // A body that is an image counts whatever the status (some servers answer
        // pictures with 404); anything else is dropped.
        const std::string type = fetched.response.header("content-type").value_or("");
        if (fetched.response.error || !type.starts_with("image/") || fetched.body.empty()) co_return std::nullopt;
        // The size is read from the bytes themselves, so an image type whose dimensions cannot be
        // read is refused too. Both sides count: with a minimum of 200, a 1200x180 picture is
        // rejected.
        const auto size = image_dimensions::read(fetched.body);
        if (!size || size->width < minSide || size->height < minSide) {
            if (size)
                platform::logLine("📸 Rejecting small image " + std::to_string(size->width) + "x" +
                                  std::to_string(size->height) + " (min " + std::to_string(minSide) + ") from " +
                                  current.redactedForLog());
            co_return std::nullopt;
        }
        // The body is a member of a local, which is not moved implicitly; without the move the
        // whole picture would be copied.
        co_return std::move(fetched.body);
    }
    // Reached only when every hop was answered with a redirect.
    co_return std::nullopt;
}

platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::fetchHero(Url source, Url page, int minSide,
                                                                                      std::optional<Url> sourceURL) {
    auto fetching = fetchPicture(source, minSide);
    auto picture = co_await fetching;
    if (!picture) co_return std::nullopt;
    // Storing has to come before the return below, which moves the bytes out of `picture`.
    saveHeroImage(*picture, page);
    // Without a `sourceURL` from the caller, the address asked for is reported, not the one a
    // redirect led to.
    co_return HeroImage{std::move(*picture), sourceURL ? sourceURL : std::optional<Url>(source)};
}

// Turns a batch of callback requests into one awaited result. The answer has the length and order
// of `addresses`, so the caller can pair the two by index; an address that is absent, not
// fetchable or fails keeps 0.
platform::Task<std::vector<double>> ThumbnailService::probeSizes(std::vector<std::optional<Url>> addresses) {
    // Shared by all the callbacks and kept alive by them until the last one has run. `sizes` and
    // `pending` have no lock, so the callbacks must not run at the same time.
    struct Probe {
        std::vector<double> sizes;
        std::size_t pending = 0;
        std::function<void(std::vector<double>)> done;
    };
    auto probing = platform::awaitCallback<std::vector<double>>(
        [addresses = std::move(addresses)](std::function<void(std::vector<double>)> done) {
            auto probe = std::make_shared<Probe>();
            probe->sizes.assign(addresses.size(), 0.0);
            probe->done = std::move(done);
            // All requests are counted before the first is sent; counting while sending could let
            // an early answer bring `pending` to zero and finish the batch too soon.
            for (const auto& address : addresses)
                if (address && hero_image::isFetchableAddress(*address)) ++probe->pending;
            // With nothing to send no callback would ever run, and the awaiting coroutine would
            // never resume.
            if (probe->pending == 0) return probe->done(probe->sizes);
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                // This test has to select the same addresses as the counting loop, or `pending`
                // would not reach zero at the last answer.
                if (!addresses[i] || !hero_image::isFetchableAddress(*addresses[i])) continue;
                auto request = platform::HttpRequest::get(*addresses[i]);
                request.method = "HEAD";
                request.timeout = kSizeProbeSeconds;
                request.totalTimeout = kSizeProbeSeconds;
                request.maxRedirects = 0;
                request.publicAddressesOnly = true;
                platform::HttpClient::shared().send(std::move(request), [probe, i](platform::HttpResponse response) {
                    if (!response.error)
                        if (const auto length = response.header("content-length")) {
                            double bytes = 0;
                            const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
                            // The whole header must be one positive number: "1024" is taken, while
                            // "1024, 1024" leaves the size at 0.
                            if (error == std::errc() && end == length->data() + length->size() && bytes > 0)
                                probe->sizes[i] = bytes;
                        }
                    // Counted down for failed requests as well, so `done` is called once, by
                    // whichever answer comes last.
                    if (--probe->pending == 0) probe->done(probe->sizes);
                });
            }
        });
    co_return co_await probing;
}

// Once the scan has settled on a picture, the outcome of getting it is final, even when it is
// none. The hints followed by the HTML search are reached only when the scan could not be read or
// offered no usable candidate; a scan that found nothing tries the hints alone.
platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::generateHeroImageFromWebView(
    Url url, platform::WeakWebViewPtr webView, bool skipMetaTags) {
    if (auto stored = getCachedHeroImage(url)) co_return HeroImage{std::move(*stored), std::nullopt};

    std::string pageScript = kPageHTMLScript;
    pageScript.replace(pageScript.find("MAX"), 3, std::to_string(kMaxHeroHTMLBytes));
    // A character of the page's text is at most four bytes of the answer.
    auto readingHTML = askPage(webView, url, pageScript, 4 * kMaxHeroHTMLBytes);
    const auto htmlAnswer = co_await readingHTML;
    std::string html;
    if (htmlAnswer.ok() && htmlAnswer.value.is_string()) html = htmlAnswer.value.get<std::string>();
    // The script cut the text by UTF-16 units, while this limit is in bytes: a full slice of
    // three-byte characters arrives as 3 MiB and is cut to 1 MiB here.
    if (html.size() > kMaxHeroHTMLBytes) html.resize(kMaxHeroHTMLBytes);

    // Leaving this empty for `skipMetaTags` also disables the file name match in the scan and the
    // sharing picture among the later fallbacks.
    const std::optional<Url> ogImage = skipMetaTags ? std::nullopt : hero_image::metaImageHint(html, url);
    auto scanning = askPage(webView, url, imageScanScript(ogImage ? lastPathComponentLowered(*ogImage) : ""),
                            kMaxScanAnswerBytes);
    const auto answer = co_await scanning;
    // A failed scan is only logged: `readScan` then gives none, and the search goes on with the
    // hints and the HTML read above.
    if (!answer.ok()) platform::logLine("📸 JS image detection failed: " + answer.error.value_or("no answer"));
    auto scan = readScan(answer);

    if (scan) {
        platform::logLine("📸 JS scan: " + std::to_string(std::max<std::int64_t>(scan->total, 0)) + " images → " +
                          std::to_string(scan->candidates.size()) + " candidates");
        if (scan->total == 0 || scan->candidates.empty()) {
            // Nothing on the page to measure: only the pictures it names may stand for it
            // (a lazy-loading page often shows placeholders until it is scrolled).
            auto hinted = fetchHeroFromURLHints(ogImage, webView, url);
            co_return co_await hinted;
        }
        // The script sets `ogMatch` when the address of a large enough img contains the sharing
        // picture's file name. The sharing picture's own address is then used, not the matching
        // candidate's, and no sizes are probed.
        if (scan->ogMatch && ogImage) {
            platform::logLine("📸 og:image matches page content, using: " + ogImage->redactedForLog());
            auto matched = heroFromPageOrNetwork(*ogImage, webView, url, 80, ogImage);
            co_return co_await matched;
        }
        // Kept parallel to `scan->candidates`: every candidate adds an entry, empty for inline or
        // unresolvable ones, because the sizes and the choice below are matched by index.
        std::vector<std::optional<Url>> addresses;
        for (const auto& candidate : scan->candidates)
            addresses.push_back(candidate.src.empty() || hero_image::isInlineImageReference(candidate.src)
                                    ? std::nullopt
                                    : hero_image::resolveURL(candidate.src, url));
        auto probing = probeSizes(addresses);
        const auto sizes = co_await probing;
        for (std::size_t i = 0; i < scan->candidates.size(); ++i) scan->candidates[i].fileSize = sizes[i];
        // These minimums are for the picture's own pixels, whereas the scan's 150 and 50 mostly
        // measure the size on screen. The small fallback admits pictures from 50 up, so its
        // minimum drops to match.
        const int minSide = scan->smallFallback ? 50 : 100;
        // The best scored picture, else the largest on screen; an inline picture is
        // drawn out of the page, any other is fetched from its address.
        std::optional<std::size_t> chosen = hero_image::best(scan->candidates);
        const auto usable = [&](std::size_t i) {
            return addresses[i] || hero_image::isInlineImageReference(scan->candidates[i].src);
        };
        // The scoring does not look at `addresses`, so a winner whose address did not resolve is
        // dropped here.
        if (chosen && !usable(*chosen)) chosen.reset();
        // Index 0 exists, as an empty list returned earlier, and it is the largest on screen
        // because the script sorts by area.
        if (!chosen && usable(0)) {
            chosen = 0;
            if (addresses[0])
                platform::logLine("📸 No file sizes available, falling back to largest by area: " +
                                  addresses[0]->redactedForLog());
        }
        // A chosen candidate without an address can only be an inline reference, since `usable`
        // accepted it. This branch must precede the next one, which dereferences the address.
        if (chosen && !addresses[*chosen]) {
            platform::logLine("📸 Using best candidate (area×size): inline image");
            auto extracting = extractDataImage(scan->candidates[*chosen].src, webView, url, 50, ogImage);
            co_return co_await extracting;
        }
        if (chosen) {
            platform::logLine("📸 Using best candidate (area×size): " + addresses[*chosen]->redactedForLog());
            auto fetching = heroFromPageOrNetwork(*addresses[*chosen], webView, url, minSide,
                                                  ogImage ? ogImage : addresses[*chosen]);
            co_return co_await fetching;
        }
    }

    {
        auto hinted = fetchHeroFromURLHints(ogImage, webView, url);
        if (auto found = co_await hinted) co_return found;
    }
    // Works on the HTML read at the start, so the page is not asked for it again.
    const auto largest = hero_image::findLargestImage(html, url);
    if (!largest) {
        platform::logLine("📸 No hero image found for " + url.redactedForLog());
        co_return std::nullopt;
    }
    platform::logLine("📸 Fallback to HTML parsing: " + largest->redactedForLog());
    auto fallback = heroFromPageOrNetwork(*largest, webView, url, kMinHeroSide, ogImage ? ogImage : largest);
    co_return co_await fallback;
}

// There is no live page here to draw a picture from, so the source goes straight to `fetchHero`
// and a picture at an address that is not fetchable gives none. The result carries only the bytes;
// the source address is dropped.
platform::Task<std::optional<std::string>> ThumbnailService::generateHeroImage(Url url, std::string html) {
    if (auto stored = getCachedHeroImage(url)) co_return stored;
    if (html.size() > kMaxHeroHTMLBytes) html.resize(kMaxHeroHTMLBytes);
    const auto source = hero_image::findBestImageURL(html, url);
    if (!source || source->absoluteString().size() > kMaxHeroURLLength) co_return std::nullopt;
    auto fetching = fetchHero(*source, url, kMinHeroSide, source);
    auto hero = co_await fetching;
    if (!hero) co_return std::nullopt;
    co_return std::move(hero->data);
}

}  // namespace ombrel
