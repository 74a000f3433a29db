#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/Nodes/BranchRibbon.h"
#include "Platform/CanvasRect.h"
#include "Platform/Date.h"
#include "Platform/Url.h"

namespace ombrel {

struct Page;
struct SiteNode;
enum class NodeCharacter : int;
enum class SiteNodeDisplayMode : int;

/// A character with the strength it is drawn at (0…1).
struct EffectiveCharacter {
    NodeCharacter style{};
    double intensity = 1.0;
    bool operator==(const EffectiveCharacter&) const = default;
};

/// Which arrangement of page tiles a card body uses.
enum class CardBodyKind { singleFilled, mosaic, thumbstack };

/// One page tile of a card: where it sits in the card body (origin at the body's top
/// left, the body measuring 140s × 86s), which page it shows, and whether it prefers
/// the live picture of the node's web view.
struct CardTile {
    CanvasRect rect;
    Url url;
    bool usesLiveKey = false;
    bool operator==(const CardTile&) const = default;
};

/// What a site-node card shows, derived from the node alone (no toolkit).
namespace SiteNodeCard {

inline constexpr double kWidth = 140;
inline constexpr double kHeight = 110;
inline constexpr double kHeaderHeight = 24;
inline constexpr int kMaxStubs = 5;
inline constexpr int kMaxVerticalStubs = 2;

/// "filesystem" for a file address; the host otherwise; empty without one.
std::string hostText(const SiteNode& node);
/// The short name of a site shown in the header ("example" for "www.example.co.uk").
/// An IP address is shown whole.
std::string displayDomain(const std::string& host);
/// The stored character, or the seed character once the node has matured.
std::optional<EffectiveCharacter> effectiveCharacter(const SiteNode& node);
/// The pages a card shows: the deck in the present, the pages of that date in the past.
std::vector<Page> shownPages(const SiteNode& node, const std::optional<Date>& viewingDate);
/// Their addresses, the latest visit first at a past date.
std::vector<Url> pageUrls(const SiteNode& node, const std::optional<Date>& viewingDate);
CardBodyKind bodyKind(double branchScale, const std::optional<EffectiveCharacter>& character, std::size_t shownCount,
                      SiteNodeDisplayMode mode);
/// How far the character's outline reaches past the card (s × k × intensity).
double outlineExtent(double s, const std::optional<EffectiveCharacter>& character);
/// The tiles of the body, back to front.
std::vector<CardTile> tiles(const SiteNode& node, const std::optional<Date>& viewingDate, double s,
                            const std::optional<EffectiveCharacter>& character, CardBodyKind kind);
/// Dots drawn for hidden children on one edge.
int stubCount(int hiddenChildren, StubEdge edge);

/// What a card drawn at card scale `s` (its topic's scale `branchScale` times the zoom)
/// shows of its node.
struct Content {
    /// `hostText`.
    std::string host;
    std::optional<EffectiveCharacter> character;
    /// The node's own stored character colours the header band.
    bool storedCharacterFloods = false;
    std::size_t shownCount = 0;
    CardBodyKind body = CardBodyKind::mosaic;
    std::vector<CardTile> tiles;
};
Content content(const SiteNode& node, const std::optional<Date>& viewingDate, double branchScale, double s,
                SiteNodeDisplayMode mode);
/// The node's address (whose site's icon the header shows).
Url address(const SiteNode& node);

}  // namespace SiteNodeCard

/// The name a topic box shows: up to 36 characters, longer names cut at their last
/// space within those 36 (or at 36 when there is none before it) and ended with "…".
std::string topicDisplayName(const std::string& name);

}  // namespace ombrel
