#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Models/JsonCoding.h"
#include "Models/NodeCharacter.h"
#include "Models/Page.h"
#include "Platform/Point.h"
#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

namespace ombrel {

struct Branch;

/// One website box of the map: the pages visited on one site within one browsing
/// flow, its place in the topic's tree of site nodes (through `parentId`), its
/// optional subtopic, its summary and its visual character. Soft-deleted pages stay in
/// `pages`.
struct SiteNode {
    /// What `updatePage` did with a visit.
    struct UpdatePageResult {
        Uuid canonicalPageId;
        bool didDedupAsRedirect = false;
        bool operator==(const UpdatePageResult&) const = default;
    };

    Uuid id;
    std::vector<Page> pages;
    std::string contentSummary;
    std::string topic;
    Date timestamp;
    Point position;
    std::optional<Uuid> parentId;
    std::optional<Uuid> subtopicId;
    std::optional<Date> deletedAt;
    std::optional<Uuid> lastViewedPageId;
    bool isCollapsed = false;
    std::optional<std::string> originSearchQuery;
    std::optional<NodeCharacter> character;
    std::int64_t maturity = 1;
    std::optional<NodeCharacter> seedCharacter;

    SiteNode() = default;
    /// A new live site node with a fresh random id, created now unless a time is given.
    explicit SiteNode(std::vector<Page> pages, Date timestamp = Date::now());

    bool operator==(const SiteNode&) const = default;

    // Derived views.
    bool isLive() const { return !deletedAt.has_value(); }
    /// The site node stood at `date`: made by then and not yet deleted.
    bool existsAt(const Date& date) const { return timestamp <= date && (!deletedAt || *deletedAt > date); }
    /// Live pages, in stored order.
    std::vector<Page> activePages() const;
    /// The live page whose id is `lastViewedPageId`.
    std::optional<Page> lastViewedPage() const;
    /// The first stored page's URL (deleted or not); "about:blank" with no pages.
    Url url() const;
    /// The first stored page's title; "Page" with no pages.
    std::string title() const;
    /// `seedCharacter`, else one of spiky, wavy, cloud, sketchy picked by the id's stable seed.
    NodeCharacter effectiveSeed() const;

    // Pages of the site node.
    /// Files a visit; no value (and nothing changes) when a live page already has the
    /// same page identity.
    std::optional<Page> addPage(const Url& url, const std::string& title);
    /// Updates a page after its web view navigated. A new URL that lands on another
    /// live page folds this page into it as a redirect. No value when no page has the id.
    std::optional<UpdatePageResult> updatePage(const Uuid& pageId, const std::optional<Url>& newURL,
                                               const std::optional<std::string>& newTitle,
                                               const std::optional<std::string>& newDescription,
                                               bool onlyTitleIfBetter = false);
    /// Soft-deletes the first live page with the id; false when there is none.
    bool removePage(const Uuid& pageId);
    /// The first live page whose URL has the same page identity.
    std::optional<Page> findPage(const Url& matching) const;
    /// Soft-deletes the site node and its live pages, all at one instant. Pages closed
    /// earlier keep their own deletion dates.
    void softDelete();
    /// Brings the site node back with the pages that were deleted with it (deleted at
    /// or after the node's deletion); pages closed one by one before stay closed.
    void restore();
    /// Clears every page's web-view binding.
    void clearWebViewBindings();
    /// The pages that existed at `date` (created at or before it, not deleted at or before it).
    std::vector<Page> pagesAt(const Date& date) const;
    /// Sets title and description (an absent description clears it) of the first page with the id.
    void updatePageById(const Uuid& pageId, const std::string& title, const std::optional<std::string>& description);
    void updatePageDescription(const Uuid& pageId, const std::string& description);
    /// Stores a page analysis: the node's topic, and the title and (non-empty)
    /// description of the first live page matching `pageURL`.
    void applyAnalysis(const std::string& topic, const Url& pageURL, const std::string& pageTitle,
                       const std::optional<std::string>& pageDescription);

    // Summary and deck.
    /// One line per live content page (ad, tracking, captcha, consent and sign-in
    /// hosts and placeholder titles left out), joined with "; ".
    void rebuildSummary();
    /// Pinned pages and the last viewed page, newest visit first; else the most
    /// recently visited live page alone.
    std::vector<Page> deckPages() const;

    // Tree queries inside a topic (through parent links; cycles end the walks).
    std::vector<SiteNode> activeChildren(const Branch& topic) const;
    std::unordered_set<Uuid> descendantIds(const Branch& topic, bool includeDeleted) const;
    /// From the nearest parent to the root.
    std::vector<SiteNode> ancestors(const Branch& topic, bool includeDeleted) const;

    nlohmann::json toJson(const JsonCoding& coding = {}) const;
    /// Names each field `toJson` writes, in turn, to `writer` (a `JsonRecordWriter` or a
    /// `JsonRecordTextWriter`).
    template <typename Writer>
    void visitFields(Writer& writer) const;
    /// Throws `RecordCodingError`.
    static SiteNode fromJson(const nlohmann::json& json, const JsonCoding& coding = {});
};

/// Moves the first site node with the id to the front; others keep their order.
void moveToFront(std::vector<SiteNode>& siteNodes, const Uuid& siteNodeId);

/// A 64-bit seed of a UUID that never changes: its first and last eight bytes combined
/// by exclusive or, read big-endian.
std::uint64_t stableSeed(const Uuid& id);

/// The first eight characters of the id's upper-case text (for log lines).
std::string shortId(const Uuid& id);

}  // namespace ombrel
