#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "Platform/Point.h"

namespace ombrel {

struct CanvasRect;
enum class NodeCharacter : int;

/// The outline of a box with a character: one closed polygon to fill and polylines
/// to stroke. Strokes in [secondPassBegin, secondPassEnd) are drawn lighter and
/// thinner (only the sketchy character has them).
struct CharacterShape {
    std::vector<Point> fillPath;
    std::vector<std::vector<Point>> strokePaths;
    std::size_t secondPassBegin = 0;
    std::size_t secondPassEnd = 0;

    bool operator==(const CharacterShape&) const = default;
};

/// Character outlines of boxes. An outline is built in unscaled units on the box size
/// rounded to whole units and the intensity rounded to one of eight levels, kept in a
/// process-wide cache, and mapped into the box on each request. Any thread.
namespace CharacterOutline {

/// One point of a walk round a rounded rectangle with its outward normal and the
/// fraction of the walk (0 ≤ t < 1).
struct Sample {
    Point p;
    Point n;
    double t = 0;
};

/// The outline of `character` for a box `rect` (view coordinates) at render `scale`
/// and `intensity` (0…1). Two requests that round to the same size and level get the
/// same outline, whichever came first; sizes that are not finite give an empty shape.
CharacterShape shape(NodeCharacter character, const CanvasRect& rect, double scale, double intensity);

/// `samples` points walked clockwise from the left end of the top edge (none for a
/// count below 1).
std::vector<Sample> roundedRectWalk(const CanvasRect& rect, double corner, int samples);

/// The unscaled outline itself (what the cache holds), on (0, 0, w, h).
CharacterShape build(NodeCharacter character, double w, double h, double intensity);

/// Every point mapped to (x × scale + dx, y × scale + dy).
CharacterShape transformed(const CharacterShape& shape, double scale, double dx, double dy);

/// Outlines in the cache (for tests).
std::size_t cachedCount();

}  // namespace CharacterOutline

/// Characters offered as visual choices (every one but `plain`).
extern const std::array<NodeCharacter, 4> kVisualNodeCharacters;

/// Whether the character colours a card's header band through its own outline.
bool floodsHeaderBand(NodeCharacter c);
/// Whether the character's outline is stroked as one closed line (all but the sketchy one,
/// whose strokes stay open).
bool strokesClosedOutline(NodeCharacter c);
/// Whether a card's tiles follow the character's wavy edge.
bool wavesTiles(NodeCharacter c);

}  // namespace ombrel
