/*
 * Downloads the pictures of suggestions, decodes them on a worker and keeps them by absolute
 * address. `resolve` moves an address into `downloading_` and then into `held_` or `missing_`, and
 * does nothing for one already in any of the three, so a failed download is not repeated by asking
 * again. `picture`, `isMissing` and `token` only read the outcome, and `changed_` tells when a
 * download has settled.
 */
#include "App/Suggestions/SuggestionHeroCache.h"

#include "Platform/HttpClient.h"
#include "Platform/SerialWorker.h"
#include "Services/HeroImageRules.h"
#include "Services/ImageDimensions.h"

namespace ombrel {

namespace {

// Not owned: whoever sets it must reset it before destroying the cache.
SuggestionHeroCache* sharedOverride = nullptr;

/// A picture known by the size its header declares.
class DeclaredPicture final : public SuggestionHeroCache::Picture {
public:
    explicit DeclaredPicture(int width) : width_(width) {}
    int width() const override { return width_; }

private:
    int width_;
};

// Gives null for bytes whose size cannot be read, which `resolve` records as missing.
std::shared_ptr<const SuggestionHeroCache::Picture> declaredPicture(const std::string& bytes) {
    const auto size = image_dimensions::read(bytes);
    if (!size) return nullptr;
    return std::make_shared<DeclaredPicture>(size->width);
}

}  // namespace

SuggestionHeroCache::SuggestionHeroCache(Environment environment)
    : environment_(std::move(environment)), worker_(std::make_unique<platform::SerialWorker>("suggest-heroes")) {
    if (!environment_.decode) environment_.decode = declaredPicture;
}

SuggestionHeroCache::SuggestionHeroCache() : SuggestionHeroCache(Environment{}) {}

SuggestionHeroCache::~SuggestionHeroCache() = default;

SuggestionHeroCache& SuggestionHeroCache::shared() {
    // Tested first, so the real instance and its worker are not created while an override is set.
    if (sharedOverride) return *sharedOverride;
    static SuggestionHeroCache* instance = new SuggestionHeroCache();  // kept for the run
    return *instance;
}

void SuggestionHeroCache::setSharedForTesting(SuggestionHeroCache* cache) { sharedOverride = cache; }

// An empty decoder brings back the default one, so `resolve` can call `decode` without testing it.
void SuggestionHeroCache::setDecoder(Decoder decode) { environment_.decode = decode ? std::move(decode) : declaredPicture; }

platform::Task<void> SuggestionHeroCache::resolve(Url address) {
    const std::string key = address.absoluteString();
    // This also stops a second request while the first is running; that caller learns the outcome
    // from `changed_`.
    if (held_.count(key) || missing_.count(key) || downloading_.count(key)) co_return;
    // Only a picture on a public web host: a suggestion is the AI's text from pages.
    if (!hero_image::isFetchableAddress(address)) {
        missing_.insert(key);
        co_return;
    }
    downloading_.insert(key);
    ++downloads_;
    // The cache may be destroyed during either wait below, so the token is checked after each one
    // before a member is touched.
    const auto alive = alive_.token();
    std::shared_ptr<const Picture> picture;
    try {
        auto request = platform::HttpRequest::get(address);
        request.timeout = kTimeoutSeconds;
        request.totalTimeout = kTimeoutSeconds;
        request.publicAddressesOnly = true;
        auto& http = environment_.http ? *environment_.http : platform::HttpClient::shared();
        auto fetching = http.performBounded(std::move(request), kMaxBytes);
        auto fetched = co_await fetching;
        if (alive.expired()) co_return;
        // Another status, a body over the limit or an empty one leaves `picture` null, and the
        // address ends up missing.
        if (fetched.response.status == 200 && !fetched.tooLarge && !fetched.body.empty()) {
            auto body = std::make_shared<std::string>(std::move(fetched.body));
            // The job takes its own decoder and shares the body, so it does not touch the cache
            // from the worker's thread.
            auto decoding = worker_->run<std::shared_ptr<const Picture>>(
                [decode = environment_.decode, body]() { return decode(*body); });
            picture = co_await decoding;
            if (alive.expired()) co_return;
        }
    } catch (const std::exception&) {
        // A wait can also end by throwing after the cache is gone, so the check is needed here
        // too.
        if (alive.expired()) co_return;
        picture.reset();
    }
    downloading_.erase(key);
    // A picture of width 0 counts as missing. The random token names this one stored picture.
    if (picture && picture->width() > 0) held_[key] = Held{std::move(picture), Uuid::random()};
    else missing_.insert(key);
    // Emitted last, so that listeners find the address already settled.
    changed_.emit();
}

std::shared_ptr<const SuggestionHeroCache::Picture> SuggestionHeroCache::picture(const Url& address) const {
    const auto found = held_.find(address.absoluteString());
    return found == held_.end() ? nullptr : found->second.picture;
}

bool SuggestionHeroCache::isMissing(const Url& address) const { return missing_.count(address.absoluteString()) > 0; }

Uuid SuggestionHeroCache::token(const Url& address) const {
    const auto found = held_.find(address.absoluteString());
    // A held picture keeps its token; without one, each call gives a new value that will not match
    // an earlier one.
    return found == held_.end() ? Uuid::random() : found->second.token;
}

}  // namespace ombrel
