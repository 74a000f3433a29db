#pragma once

// Organising imported links into a plan without AI or embeddings: when two links are one
// page (the URL key) and which copy stays, the comparable host of an address, the real
// destination of a sign-in redirect link, the plan that follows the bookmark folders and
// the websites, and the alphabetical buckets that split a box holding too many websites.
// Pure functions: nothing here stores, logs or fails.

#include "Models/ImportPlan.h"
#include "Platform/Url.h"
#include "Models/ImportedItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::import_organizer {

/// The size limit of one box of an import: sites per bucket, the threshold above which a
/// box is split.
inline constexpr std::size_t kMaxSitesPerBox = 12;
/// The number of topics the folder and website organiser aims for.
inline constexpr int kMaxTopics = 8;

inline constexpr const char* kUnfiledTopicName = "Open Tabs / Unfiled";
inline constexpr const char* kOverflowTopicName = "Other";

/// Two links are the same page when their keys are equal: the address without its
/// fragment, lower-cased whole, with one trailing "/" removed. Scheme, "www.", port and
/// query stay part of the key.
std::string normalizedURLKey(const Url& url);
/// The host by which a fetch's start and end are compared: lower-cased, without a leading
/// "www."; none without an address or a host.
std::optional<std::string> normalizedImportHost(const std::optional<Url>& url);
/// The http(s) address with a host carried by the first sign-in redirect parameter
/// ("continue", "next", "redirect_uri", ...) of the query that holds one; none otherwise.
std::optional<Url> ssoRedirectTarget(const Url& url);
/// The links without duplicates: every link of an existing page first (never dropped), then
/// the new links, one per key in first-seen order. A new link whose key an existing page
/// has is dropped; among new duplicates a bookmark beats a tab and a foldered link a loose
/// one (a tie keeps the first).
std::vector<ImportedItem> dedup(const std::vector<ImportedItem>& items);

/// The site key of a link: its lower-cased host without a leading "www.", or the whole
/// lower-cased address when it has no host.
std::string siteDomain(const Url& url);
/// One site node per domain in first-seen order, each holding its links' pages in order.
std::vector<PlanSiteNode> siteNodesByDomain(const std::vector<ImportedItem>& items);
/// The plan that follows the links' folders: one topic per top folder (subfolders nested
/// as subtopics), the overflow beyond `maxTopics` in "Other" and loose links in "Open
/// Tabs / Unfiled"; with no folder at all, one topic per website. De-duplicates first.
ImportPlan organize(const std::vector<ImportedItem>& items, const std::string& mapName, int maxTopics = kMaxTopics);

/// The site nodes sorted by domain (as the user's locale sorts, ignoring case, stable) and
/// cut into subtopics of at most `maxSites`, each named after the initials of its first
/// and last domain ("A–F", "#", "B").
std::vector<PlanSubtopic> alphabeticalBuckets(const std::vector<PlanSiteNode>& siteNodes,
                                              std::size_t maxSites = kMaxSitesPerBox);
/// The plan with every topic and subtopic that holds more than `maxSites` site nodes of
/// its own split into alphabetical buckets, placed before its subtopics. Source ids of the
/// rebuilt boxes are cleared.
ImportPlan subdivideOversizedNodes(const ImportPlan& plan, std::size_t maxSites = kMaxSitesPerBox);

}  // namespace ombrel::import_organizer
