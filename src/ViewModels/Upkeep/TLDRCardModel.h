#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "ViewModels/Upkeep/UpkeepParts.h"
#include "Platform/Published.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class AIBackend;
class TopicUpkeepHost;

/// The TL;DR card of the page on screen: a short AI summary generated from the page's
/// visible text on request and kept on the page's record, so asking again shows it at
/// once. Owns the card's published state; the page and the map come from the host.
/// Main thread only.
class TLDRCardModel {
public:
    TLDRCardModel(TopicUpkeepHost& host, UpkeepParts parts);
    TLDRCardModel(const TLDRCardModel&) = delete;
    TLDRCardModel& operator=(const TLDRCardModel&) = delete;

    Published<bool> isTLDRVisible{false};
    /// The card's text: a summary, a failure text or the setup marker (`tldr_card::kSetupMarker`).
    Published<std::optional<std::string>> currentTLDRSummary;
    Published<bool> isGeneratingTLDR{false};
    /// The page the card's text belongs to.
    Published<std::optional<Url>> currentTLDRURL;

    /// The control bar's button: hides the card, or shows the page's stored summary, or
    /// generates one.
    void toggleTLDR();
    /// Generates a summary of `url` (the page on screen when absent) from its visible
    /// text; a newer generation supersedes a running one, whose answer is dropped.
    void generateTLDR(std::optional<Url> url = std::nullopt);
    /// The card's regenerate action.
    void refreshTLDR();
    /// A page finished loading: the card of another page goes.
    void hideTLDRIfDifferentURL(const Url& url);
    /// The most text of a page sent for a summary (the backends read less).
    static constexpr std::size_t kMaxTLDRBodyCharacters = 20000;

private:
    /// The page a summary is stored on: where the page was when the summary was asked for.
    struct TLDRTarget {
        Url url;
        std::optional<Uuid> siteNodeId;
        std::optional<Uuid> pageId;
    };
    std::optional<Url> tldrPageURL() const;
    platform::Task<void> runTLDRGeneration(std::shared_ptr<AIBackend> backend, TLDRTarget target,
                                           std::uint64_t generation);
    void cacheTLDRSummary(const std::string& summary, const TLDRTarget& target);

    TopicUpkeepHost& host_;
    UpkeepParts parts_;
    std::uint64_t tldrGeneration_ = 0;
    platform::LifetimeGuard tldrAlive_;
};

}  // namespace ombrel
