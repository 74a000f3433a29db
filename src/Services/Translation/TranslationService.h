#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::translation {

/// Recognises the language of page text and decides whether a page's language is one
/// to offer a translation from: any language other than the user's first one. Languages
/// are bare codes ("de"); script and region never count. No state; main thread in use.
class TranslationService {
public:
    struct Environment {
        /// The text's dominant language; none: `platform::language_detection::detect`.
        std::function<std::optional<std::string>(const std::string&)> detect;
        /// The user's languages, most preferred first; none: the locale environment's.
        std::function<std::vector<std::string>()> preferredLanguages;
    };
    explicit TranslationService(Environment environment = {});

    static TranslationService& shared();

    std::optional<std::string> detectLanguage(const std::string& text) const;
    /// The user's first language, "en" when none is known.
    std::string systemLanguage() const;
    bool shouldOfferTranslation(const std::optional<std::string>& detectedLanguage) const;

private:
    Environment env_;
};

}  // namespace ombrel::translation
