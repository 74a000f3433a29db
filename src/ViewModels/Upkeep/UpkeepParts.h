#pragma once

namespace ombrel {

class AIBackendSelector;
class PageActivator;
class PageCapture;
class TopicSuggestions;

/// The parts below topic upkeep that it calls: the choice of AI backend (the backend
/// that names and summarises, and the page-analysis queue), the page capture (a page's
/// text changed), the topics' suggestions (refreshed when a topic's content moved) and
/// the activation (a topic's summary page is shown the way the map's pages are opened).
/// They outlive the upkeep.
struct UpkeepParts {
    AIBackendSelector& ai;
    PageCapture& capture;
    TopicSuggestions& suggestions;
    PageActivator& activation;
};

}  // namespace ombrel
