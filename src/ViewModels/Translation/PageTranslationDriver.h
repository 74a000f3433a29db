#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/WebView.h"
#include "Services/Translation/BergamotTranslationService.h"
#include "Models/ModelDownload.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace translation {
class TranslationCache;
class TranslationService;
}  // namespace translation

/// The translation of the page in the page viewer: finds the page's language once it
/// has loaded, offers a translation when it is not the user's, translates on request
/// (cached strings first, then the visible text first, each chunk written as it
/// arrives), shows the original again, and translates later pages of the same site by
/// itself once the user has translated one (until the original is shown again; held
/// for the run only). Nothing is asked of the translation service before the user asks
/// for a translation: the offer rests on the page's language alone. A pair's model
/// that must be downloaded first is told with its size and its progress; a pair no
/// translator serves, and a model service that cannot be reached, are told to the user
/// apart and leave the page as it is. Leaving a page cancels its translation, so the
/// next page is served at once. Main thread.
class PageTranslationDriver {
public:
    using Progress = std::function<void(const std::map<int, std::string>&)>;
    /// The translators the driver uses (Bergamot's in the program).
    struct Translator {
        std::function<platform::Task<translation::PairSupport>(std::string from, std::string to)> canTranslate;
        std::function<platform::Task<std::vector<std::string>>(std::vector<std::string> texts, std::string from,
                                                               std::string to, Progress onProgress,
                                                               platform::CancellationToken token)>
            translate;
        /// The bytes still to download for the pair (optional).
        std::function<platform::Task<std::int64_t>(std::string from, std::string to)> downloadSize;
        /// The fraction of the model download under way, none while none runs (optional).
        std::function<platform::Observable<std::optional<double>>*()> downloadProgress;
    };
    struct Environment {
        /// The web view of the page viewer.
        std::function<platform::WebViewPtr()> shownWebView;
        Translator translator;  // none: the Bergamot service
        translation::TranslationService* service = nullptr;
        translation::TranslationCache* cache = nullptr;
        platform::Scheduler* scheduler = nullptr;  // none: the main scheduler
    };
    static constexpr double kDetectionDelay = 0.8;
    /// The most of an extractor's answer that is read (the page writes it).
    static constexpr std::size_t kMaxExtractBytes = 8 * 1024 * 1024;

    explicit PageTranslationDriver(Environment environment);
    ~PageTranslationDriver();
    PageTranslationDriver(const PageTranslationDriver&) = delete;
    PageTranslationDriver& operator=(const PageTranslationDriver&) = delete;

    platform::Observable<std::optional<std::string>> detectedLanguage;
    platform::Observable<bool> isTranslated{false};
    platform::Observable<bool> isTranslating{false};
    /// Whether the control bar offers the translation (the offer rule on the language).
    platform::Observable<bool> translationOffered{false};
    /// What the user is told when a translation could not be made ("Translation for
    /// German → English isn't available"); set anew each time, cleared by the reader.
    platform::Observable<std::optional<std::string>> failureNotice;
    /// The pair's models that the translation downloads first, from before the first
    /// byte until the download ends; none otherwise.
    platform::Observable<std::optional<ModelDownload>> modelDownload;

    /// The texts a failed translation tells (source and target as the user reads them).
    static std::string noModelNotice(const std::string& source, const std::string& target);
    static std::string unreachableNotice(const std::string& source, const std::string& target);
    static std::string downloadFailedNotice(const std::string& source, const std::string& target,
                                            std::optional<std::int64_t> bytes);

    /// Follows the web view on show (call when it may have changed).
    void follow();
    /// The translate button.
    void toggleTranslation();

    // The steps, as the web view's events call them (public for tests).
    void navigationStarted();
    void pageLoaded(const platform::WebViewPtr& view);
    void detectLanguage(std::function<void()> then);
    void detectFromText(const std::string& text);
    void applyStickyTranslationOrReset(const std::optional<Url>& url);
    void resetForNewPage();

    std::optional<std::string> stickyDomain() const { return stickyDomain_; }
    /// The language pages are translated into: the user's first preferred one.
    std::string userLanguage() const;

private:
    void startPageTranslation();
    void runPageTranslation(std::vector<std::string> ids, std::vector<std::string> texts,
                            std::vector<std::optional<double>> tops, double viewportHeight);
    platform::Task<void> run(std::uint64_t token, std::vector<std::string> ids, std::vector<std::string> texts,
                             std::vector<std::optional<double>> tops, double viewportHeight, std::string source,
                             std::string target);
    platform::Task<bool> bergamotPath(std::uint64_t token, const std::vector<std::string>& ids,
                                      const std::vector<std::string>& texts, const std::vector<std::optional<double>>& tops,
                                      double viewportHeight, const std::string& source, const std::string& target);
    void applyChunk(std::uint64_t token, const std::vector<std::string>& ids, const std::map<int, std::string>& chunk,
                    const std::string& source);
    void applyTranslations(const std::map<std::string, std::string>& byClass);
    void restoreOriginalContent();
    void armSticky(const std::string& source);
    void setDetected(std::optional<std::string> language);
    void cancelRun();
    void endModelDownload();
    translation::TranslationService& service() const;
    translation::TranslationCache& cache() const;
    platform::Scheduler& scheduler() const;

    Environment env_;
    std::optional<std::map<std::string, std::string>> originalPageContent_;
    std::optional<Url> lastDetectionURL_;
    std::optional<Url> lastStickyDecisionURL_;
    std::uint64_t runToken_ = 0;
    bool runActive_ = false;
    std::unique_ptr<platform::CancellationSource> runCancel_;
    std::optional<std::string> stickyDomain_;
    std::optional<std::string> stickySourceLanguage_;
    sigc::connection downloadProgress_;
    /// The size of the model download the current run announced.
    std::optional<std::int64_t> announcedDownload_;
    std::weak_ptr<platform::WebView> followed_;
    sigc::connection followedChanges_;
    bool followedLoading_ = false;
    platform::ScopedTimer detectionTimer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
