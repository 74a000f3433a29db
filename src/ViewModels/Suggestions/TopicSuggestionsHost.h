#pragma once

#include "Models/SearchProvider.h"
#include "Platform/Uuid.h"

#include <optional>

namespace ombrel {

class GraphContents;

namespace db {
class DatabaseManager;
}

/// What the suggestions of the map's topics reach of the browser around them: the map,
/// the database their rows live in and the search provider a refresh
/// searches with. The browser view model is the program's host; tests hand a small
/// fake. Main thread only.
class TopicSuggestionsHost {
public:
    virtual ~TopicSuggestionsHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual GraphContents* mindmap() const = 0;
    /// The database holding the stored suggestions (read and written on the
    /// suggestions worker only).
    virtual db::DatabaseManager& database() const = 0;
    /// The search provider the user chose; a refresh of suggested sites searches with it.
    virtual SearchProvider searchProvider() const = 0;
    /// The site node on show; none when there is none.
    virtual std::optional<Uuid> currentSiteNodeId() const = 0;
};

}  // namespace ombrel
