/*
 * Language decisions built on two replaceable functions, one for detection and one for the user's
 * languages. The constructor fills in whichever is missing, so the methods can call both without
 * checking.
 */
#include "Services/Translation/TranslationService.h"

#include "Platform/LanguageDetection.h"

namespace ombrel::translation {

TranslationService::TranslationService(Environment environment) : env_(std::move(environment)) {
    if (!env_.detect) env_.detect = [](const std::string& text) { return platform::language_detection::detect(text); };
    if (!env_.preferredLanguages) env_.preferredLanguages = [] { return platform::language_detection::preferredLanguages(); };
}

TranslationService& TranslationService::shared() {
    static TranslationService service;
    return service;
}

std::optional<std::string> TranslationService::detectLanguage(const std::string& text) const { return env_.detect(text); }

std::string TranslationService::systemLanguage() const {
    // The list is asked for at each call, so nothing is cached here.
    const auto languages = env_.preferredLanguages();
    return languages.empty() || languages.front().empty() ? std::string("en") : languages.front();
}

bool TranslationService::shouldOfferTranslation(const std::optional<std::string>& detectedLanguage) const {
    if (!detectedLanguage || detectedLanguage->empty()) return false;
    // An exact string comparison: "de" against "de-AT" would count as different, so both sides
    // must be bare codes.
    return *detectedLanguage != systemLanguage();
}

}  // namespace ombrel::translation
