// The hero image's second sources: the picture a page names in its lazy-loading and
// zoom markup, and an inline (data URL) picture drawn out of the page. Both scripts run
// in the program's own script world, so a page's replaced DOM or canvas functions never
// touch them; their answers are checked like any other input from a page.

#include "Services/ThumbnailService.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"
#include "Services/Webviews/PageScriptMessageRouter.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace ombrel {

namespace {

// Looks for a picture address in four places and returns the first usable one: noscript text, the
// zoom and lazy attributes in the listed order, the widest source set entry, then image links in
// the head. An empty string means that nothing was found or that the script threw. clean() drops
// data: addresses and overlong values, so a bad value in one place lets the search go on to the
// next. In a set such as "a.jpg 400w, b.jpg 800w" the second entry wins; an entry without a width
// counts as 0. MAX_URL and MAX_ELEMENTS are filled in by lazyImageHintScript.
constexpr const char* kLazyHintBody = R"JS(
  function clean(v) {
    if (v === null || v === undefined || v === '') return '';
    var s = String(v).trim();
    if (!s || s.length > MAX_URL || s.slice(0, 5).toLowerCase() === 'data:') return '';
    return s;
  }
  try {
    // An img written inside noscript: the picture the page shows without scripts.
    var notes = document.getElementsByTagName('noscript'), budget = 1048576;
    for (var i = 0; i < notes.length && i < MAX_ELEMENTS && budget > 0; i++) {
      var text = (notes[i].textContent || notes[i].innerHTML || '').slice(0, budget);
      budget -= text.length;
      var m = /<img[^>]+src\s*=\s*["']?([^"' >]+)/i.exec(text);
      if (m) { var found = clean(m[1]); if (found) return found; }
    }
    var names = ['data-zoom-image', 'data-large_image', 'data-large-image', 'data-image', 'data-full', 'data-hires',
                 'data-bgimg', 'data-src', 'data-lazy-src', 'data-original', 'data-lazy'];
    for (var n = 0; n < names.length; n++) {
      var carrier = document.querySelector('[' + names[n] + ']');
      if (carrier) { var value = clean(carrier.getAttribute(names[n])); if (value) return value; }
    }
    // The widest entry of any source set; of equal widths the later one.
    var sets = document.querySelectorAll('[srcset],[data-srcset],source[srcset],source[data-srcset]');
    var best = '', bestWidth = -1;
    for (var j = 0; j < sets.length && j < MAX_ELEMENTS; j++) {
      var set = sets[j].getAttribute('srcset') || sets[j].getAttribute('data-srcset') || '';
      var parts = set.slice(0, 65536).split(',');
      for (var p = 0; p < parts.length && p < 64; p++) {
        var words = parts[p].trim().split(/\s+/);
        if (!words[0]) continue;
        var width = 0;
        if (words.length > 1) {
          var d = /(\d+)(w|x)/.exec(words[1]);
          if (d) width = parseInt(d[1], 10) || 0;
        }
        if (width >= bestWidth) { bestWidth = width; best = words[0]; }
      }
    }
    var chosen = clean(best);
    if (chosen) return chosen;
    var links = document.querySelectorAll('link[rel~="image_src"], link[rel="preload"][as="image"]');
    for (var k = 0; k < links.length && k < MAX_ELEMENTS; k++) {
      var link = clean(links[k].getAttribute('href') || links[k].getAttribute('imagesrcset'));
      if (link) return link;
    }
    return '';
  } catch (e) {
    return '';
  }
)JS";

// Picks `img` for the drawing below; the two pickers differ in which element they take.
constexpr const char* kInlineImagePick = R"JS(
  var img = document.getElementsByTagName('img')[INDEX];
  if (!img || !img.naturalWidth || !img.naturalHeight) return null;
  // Only a picture carried in the page itself, never one another address serves.
  var src = img.currentSrc || img.src || '';
  if (src.slice(0, 11).toLowerCase() !== 'data:image/') return null;
)JS";

// Takes the first loaded img whose currentSrc or src equals the wanted address character for
// character. The origin is tested on what the element shows, not on what was asked for: an img
// whose src matches but whose source set made it load a picture from another host is passed over,
// and the search goes on. ADDRESS is replaced by a complete quoted string, so the template has no
// quotes of its own around it.
constexpr const char* kPageImagePick = R"JS(
  var wanted = ADDRESS, list = document.getElementsByTagName('img'), img = null;
  for (var i = 0; i < list.length && i < MAX_ELEMENTS; i++) {
    var e = list[i];
    if (e.currentSrc !== wanted && e.src !== wanted) continue;
    // Loaded already: nothing is fetched for it, by the page or anyone else.
    if (!e.complete || !e.naturalWidth || !e.naturalHeight) continue;
    var shown;
    try { shown = new URL(e.currentSrc || e.src).origin; } catch (x) { continue; }
    // Only the page's own origin: such a picture never taints the canvas.
    if (shown !== location.origin) continue;
    img = e;
    break;
  }
  if (!img) return null;
)JS";

// Expects `img` from one of the pickers and redraws it as a JPEG data URL. The scale is capped at
// 1, so a small picture is not enlarged; with a MAX_SIDE of 1000, a 4000x2000 picture becomes
// 1000x500. The lower bound of 1 keeps very thin pictures drawable: 5000x1 would otherwise get a
// height of 0. If the text exceeds MAX_CHARS the quality drops from 0.92 to 0.75 and then 0.5, and
// after that the answer is null. A tainted canvas makes toDataURL throw, which also gives null.
constexpr const char* kDrawImageBody = R"JS(
  var w = img.naturalWidth, h = img.naturalHeight, scale = Math.min(1, MAX_SIDE / Math.max(w, h));
  var canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.floor(w * scale));
  canvas.height = Math.max(1, Math.floor(h * scale));
  canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
  var qualities = [0.92, 0.75, 0.5];
  try {
    for (var q = 0; q < qualities.length; q++) {
      var url = canvas.toDataURL('image/jpeg', qualities[q]);
      if (url.length <= MAX_CHARS) return url;
    }
  } catch (tainted) {
    return null;
  }
  return null;
)JS";

// Replaces each occurrence of `name`, resuming after the inserted value so that a value containing
// the name is not expanded again. The match is plain text and knows nothing of script syntax: a
// value put in early can still be changed by a later call for another name, so values taken from a
// page have to be filled in last.
void fillPlaceholder(std::string& text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

// Joins a picker and the drawing into one function call. The picker comes first because it
// declares the `img` the drawing uses, and the shared function body is what lets either part leave
// with `return`. The limits are filled into the drawing before the picker is added, so an address
// in the picker that happens to contain "MAX_SIDE" stays as it is.
std::string drawingScript(std::string pick) {
    std::string draw = kDrawImageBody;
    fillPlaceholder(draw, "MAX_SIDE", std::to_string(ThumbnailService::kMaxInlineImageSide));
    fillPlaceholder(draw, "MAX_CHARS",
                    std::to_string(hero_image::maxDataURLLength(ThumbnailService::kMaxInlineImageBytes)));
    return "(function(){" + pick + draw + "})()";
}

// What the worker hands back to drawnHero: the decoded file and the pixel size read from it, so
// the size checks need no second pass over the bytes.
struct InlinePicture {
    std::string bytes;
    image_dimensions::PixelSize size;
};

}  // namespace

// The length limit written into the script is the same kMaxHeroURLLength that
// resolveLazyImageHintURL applies again to the answer.
std::string ThumbnailService::lazyImageHintScript() {
    std::string body = kLazyHintBody;
    fillPlaceholder(body, "MAX_URL", std::to_string(kMaxHeroURLLength));
    fillPlaceholder(body, "MAX_ELEMENTS", std::to_string(kMaxLazyHintElements));
    return "(function(){" + body + "})()";
}

// `index` counts from 0 over the img elements in document order at the moment the script runs. One
// past the end finds no element, and the script answers null.
std::string ThumbnailService::inlineImageScript(std::size_t index) {
    std::string pick = kInlineImagePick;
    fillPlaceholder(pick, "INDEX", std::to_string(index));
    return drawingScript(std::move(pick));
}

std::string ThumbnailService::pageImageScript(const Url& address) {
    std::string pick = kPageImagePick;
    // Filled before ADDRESS: in the other order, an address containing the text "MAX_ELEMENTS"
    // would have a number written into it and would no longer match an img.
    fillPlaceholder(pick, "MAX_ELEMENTS", std::to_string(kMaxLazyHintElements));
    // Written as a JSON string, so nothing in the address can end it.
    fillPlaceholder(pick, "ADDRESS", nlohmann::json(address.absoluteString()).dump(-1, ' ', true));
    return drawingScript(std::move(pick));
}

// Runs a script in the view and passes its answer on only if the view still shows `page`
// afterwards. A closed view, a changed page and an overlong string come back as error results, in
// the same form as a script that failed, so callers have one failure path to handle.
platform::Task<platform::JavaScriptResult> ThumbnailService::askPage(platform::WeakWebViewPtr webView, Url page,
                                                                     std::string script, std::size_t maxAnswerBytes) {
    // The view is not kept alive for the question: one closed meanwhile answers nothing.
    auto asking = platform::awaitCallback<platform::JavaScriptResult>(
        [webView, script = std::move(script)](std::function<void(platform::JavaScriptResult)> done) {
            // The view is held only for the duration of this call. `done` is called in the other
            // branch too, since the coroutine waits for it and would otherwise stay suspended.
            if (const auto view = webView.lock())
                view->evaluateJavaScript(script, std::string(PageScriptMessageRouter::kIsolatedWorld), std::move(done));
            else
                done(platform::JavaScriptResult{nullptr, std::string("the web view is gone")});
        });
    auto answer = co_await asking;
    // The answer speaks for the page asked about only while the view still shows it.
    const auto view = webView.lock();
    // A view that is gone by now, or that has no address, counts as having left the page.
    const auto shown = view ? view->url() : std::nullopt;
    // Fragments are left out of the comparison, so a jump from "#intro" to "#details" while the
    // script ran does not discard the answer.
    if (!shown || shown->normalizedWithoutFragment() != page.normalizedWithoutFragment())
        co_return platform::JavaScriptResult{nullptr, std::string("the page was left")};
    // Only strings are measured. Null and other types pass through here, and the callers treat
    // them as no result.
    if (answer.ok() && answer.value.is_string() && answer.value.get_ref<const std::string&>().size() > maxAnswerBytes)
        co_return platform::JavaScriptResult{nullptr, std::string("the answer is too long")};
    co_return answer;
}

// Gives the address named by the page's markup, or none. A failed question is logged; a non-string
// answer ends the search silently.
platform::Task<std::optional<Url>> ThumbnailService::resolveLazyImageHintURL(platform::WeakWebViewPtr webView, Url page) {
    auto asking = askPage(webView, page, lazyImageHintScript(), kMaxHeroURLLength);
    const auto answer = co_await asking;
    if (!answer.ok()) {
        platform::logLine("📸 Lazy image-hint scan failed: " + *answer.error);
        co_return std::nullopt;
    }
    if (!answer.value.is_string()) co_return std::nullopt;
    // The script returns attribute text as the page wrote it, which may be a relative address, so
    // the page's own address goes along with it.
    co_return hero_image::lazyHintAddress(answer.value.get_ref<const std::string&>(), page, kMaxHeroURLLength);
}

// Tries the address from the page's metadata first and scans the markup only when that gave no
// picture. Both attempts use the same minimum side, and each passes its hint along as the
// picture's source address.
platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::fetchHeroFromURLHints(
    std::optional<Url> ogImage, platform::WeakWebViewPtr webView, Url page) {
    if (ogImage) {
        platform::logLine("📸 Hero from og:image/twitter:image hint: " + ogImage->redactedForLog());
        auto hinted = heroFromPageOrNetwork(*ogImage, webView, page, kMinHeroSide, ogImage);
        // A hint that yields no picture does not end the search; control falls through to the scan
        // below.
        if (auto found = co_await hinted) co_return found;
    }
    auto resolving = resolveLazyImageHintURL(webView, page);
    const auto hint = co_await resolving;
    if (!hint) co_return std::nullopt;
    platform::logLine("📸 Hero from lazy/zoom/gallery hint: " + hint->redactedForLog());
    auto fetching = heroFromPageOrNetwork(*hint, webView, page, kMinHeroSide, hint);
    co_return co_await fetching;
}

// Turns a reference to an inline image into its index and has that img drawn. A reference without
// an index gives nothing, before any script runs. `sourceURL` is handed on as it came and may be
// empty.
platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::extractDataImage(
    std::string ref, platform::WeakWebViewPtr webView, Url page, int minSide, std::optional<Url> sourceURL) {
    const auto index = hero_image::inlineImageIndex(ref);
    if (!index) co_return std::nullopt;
    auto drawing = drawnHero(inlineImageScript(*index), webView, std::move(page), minSide, std::move(sourceURL),
                             "data URI image");
    co_return co_await drawing;
}

// Chooses between two ways to get the same picture: a fetch over the network, or a drawing of the
// img the page has already loaded. The choice rests on the address alone, and a failed fetch is
// not followed by a drawing.
platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::heroFromPageOrNetwork(
    Url source, platform::WeakWebViewPtr webView, Url page, int minSide, std::optional<Url> sourceURL) {
    if (hero_image::isFetchableAddress(source)) {
        auto fetching = fetchHero(std::move(source), std::move(page), minSide, std::move(sourceURL));
        co_return co_await fetching;
    }
    // A picture on this machine or the local network is never fetched again: the
    // page's own one is taken as the engine shows it, and one of another origin is not
    // taken at all (a page must not lead the program to other local services).
    const std::string scheme = source.scheme();
    // The origin includes the port: a picture on port 9000 is not taken for a page on port 8080 of
    // the same machine.
    if ((scheme != "http" && scheme != "https") || !SiteIdentity::isSameOrigin(source, page)) co_return std::nullopt;
    // Without a source named by the caller, the picture's own address is recorded.
    if (!sourceURL) sourceURL = source;
    auto drawing = drawnHero(pageImageScript(source), webView, std::move(page), minSide, std::move(sourceURL),
                             "page image");
    co_return co_await drawing;
}

// The shared end of both drawing routes: it asks the page, decodes the answer on the worker,
// checks the size, saves the picture and returns it. `what` names the kind of picture in the log
// lines.
platform::Task<std::optional<ThumbnailService::HeroImage>> ThumbnailService::drawnHero(
    std::string script, platform::WeakWebViewPtr webView, Url page, int minSide, std::optional<Url> sourceURL,
    std::string what) {
    // This is the same limit that drawingScript writes into the script as MAX_CHARS, so a drawing
    // the script accepts also fits here.
    auto asking = askPage(webView, page, std::move(script), hero_image::maxDataURLLength(kMaxInlineImageBytes));
    auto answer = co_await asking;
    if (!answer.ok()) {
        std::string named = what;
        // Only the first letter changes, for the start of the log line: "data URI image" becomes
        // "Data URI image".
        named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
        platform::logLine("📸 " + named + " extraction failed: " + *answer.error);
        co_return std::nullopt;
    }
    // Null is the scripts' ordinary answer when no img qualifies, so it is not logged as a
    // failure.
    if (!answer.value.is_string()) co_return std::nullopt;
    // Several megabytes of text: read on the worker, never on the main thread.
    auto decoding = worker_->run<std::optional<InlinePicture>>(
        [text = std::move(answer.value.get_ref<std::string&>())]() -> std::optional<InlinePicture> {
            auto bytes = hero_image::decodeDataURL(text, kMaxInlineImageBytes);
            if (!bytes) return std::nullopt;
            // The size comes from the decoded bytes themselves, not from anything the page
            // reports; bytes whose size cannot be read are dropped.
            const auto size = image_dimensions::read(*bytes);
            if (!size) return std::nullopt;
            return InlinePicture{std::move(*bytes), *size};
        });
    auto decoded = co_await decoding;
    if (!decoded) co_return std::nullopt;
    const auto [width, height] = decoded->size;
    const std::string pixels = std::to_string(width) + "x" + std::to_string(height);
    // The script scales to this side, so a larger picture did not come from its drawing as
    // intended and is refused.
    if (width > kMaxInlineImageSide || height > kMaxInlineImageSide) co_return std::nullopt;
    // Both sides must reach the minimum, and it is the drawn size that counts. With a largest side
    // of 1000, a 3000x150 banner arrives as 1000x50 and fails a minimum of 100, although the
    // original was 150 high.
    if (width < minSide || height < minSide) {
        platform::logLine("📸 Rejecting small " + what + " " + pixels + " (min " + std::to_string(minSide) + ")");
        co_return std::nullopt;
    }
    platform::logLine("📸 Extracted " + what + " via canvas: " + pixels);
    // Saving has to come before the return below, which moves the bytes out of `decoded`.
    saveHeroImage(decoded->bytes, page);
    co_return HeroImage{std::move(decoded->bytes), std::move(sourceURL)};
}

}  // namespace ombrel
