/*
 * Turns a proposed reorganisation into plain texts and rows for a card to draw. The coordinator
 * overload unpacks the pending proposal and hands over to the other, which does the work. That one
 * sorts the topic changes into three local sections and the renames, counts them into chips, and
 * only then moves the filled sections into the model. Moves are grouped in a second pass and cut
 * to the row limit last, so the counts cover rows that are not listed.
 */
#include "App/OrganisePreviewModel.h"

#include "Models/TopicNameFormatter.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

#include <unordered_map>

namespace ombrel::app {

namespace {

// Adds an "s" for every count but one: 1 gives "1 site", 0 gives "0 sites".
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A topic without an entry in the diff has no annotation at all, while one with an entry but no
// sources gets just the site count. At most three sources are named: 5 sites from A, B, C and D
// read "5 sites · from A, B, C, …".
std::optional<std::string> annotationOf(const OrganiseDiff& diff, const std::string& name) {
    const auto it = diff.topicAnnotations.find(name);
    if (it == diff.topicAnnotations.end()) return std::nullopt;
    std::string text = counted(static_cast<std::size_t>(it->second.siteCount), "site");
    const auto& sources = it->second.sourceNames;
    if (sources.empty()) return text;
    text += " \xC2\xB7 from ";
    for (std::size_t i = 0; i < sources.size() && i < 3; ++i) text += (i ? ", " : "") + sources[i];
    if (sources.size() >= 4) text += ", \xE2\x80\xA6";
    return text;
}

}  // namespace

OrganisePreviewModel OrganisePreviewModel::of(const OrganiseApprovalCoordinator& coordinator,
                                              std::size_t paletteSize) {
    const auto& pending = coordinator.pending();
    if (!pending) return {};
    // The client's name is passed on only for an outside agent; for the application's own it is
    // none, which leaves `proposedBy` unset.
    return of(pending->proposal.title, pending->diff, pending->topicColorIndices,
              pending->fromApplicationAgent ? std::nullopt : std::optional<std::string>(pending->client), paletteSize);
}

OrganisePreviewModel OrganisePreviewModel::of(const std::string& title, const OrganiseDiff& diff,
                                              const std::unordered_map<std::string, std::int64_t>& topicColorIndices,
                                              const std::optional<std::string>& outsideClient,
                                              std::size_t paletteSize) {
    // A topic gets no colour when its name is unknown, its index is negative or the index is not
    // below `paletteSize`. With 8 colours, 7 is kept and 8 is dropped.
    auto colorOf = [&](const std::string& name) -> std::optional<std::int64_t> {
        const auto it = topicColorIndices.find(name);
        if (it == topicColorIndices.end() || it->second < 0 ||
            static_cast<std::size_t>(it->second) >= paletteSize)
            return std::nullopt;
        return it->second;
    };
    auto row = [&](const std::string& name, bool annotated) {
        return TopicRow{name, annotated ? annotationOf(diff, name) : std::nullopt, colorOf(name)};
    };

    OrganisePreviewModel model;
    model.title = title;
    Section created{"New topics", "list-add-symbolic", {}};
    Section rebuilt{"Reorganized", "view-list-symbolic", {}};
    Section dissolved{"Dissolved into others", "edit-delete-symbolic", {}};
    for (const auto& change : diff.topicChanges) {
        if (const auto* c = std::get_if<OrganiseDiff::Created>(&change)) {
            created.topics.push_back(row(c->name, true));
        } else if (const auto* r = std::get_if<OrganiseDiff::Rebuilt>(&change)) {
            rebuilt.topics.push_back(row(r->afterName, true));
        } else if (const auto* n = std::get_if<OrganiseDiff::RenamedOnly>(&change)) {
            // Shown as the commit will store it.
            const std::string stored = TopicNameFormatter::normalize(n->newName);
            // The colour map is searched by the new name as proposed, not by the normalized one.
            // The old name is tried next, also when the new name's index lies outside the palette.
            auto color = colorOf(n->newName);
            if (!color) color = colorOf(n->oldName);
            model.renames.push_back({n->oldName, stored, color});
        }
    }
    for (const auto& name : diff.dissolvedNames) dissolved.topics.push_back(row(name, false));

    const std::size_t moves = diff.moves.size();
    // The section sizes must be read here, because the loop that fills `topicSections` moves the
    // sections away.
    const std::pair<std::size_t, const char*> counts[] = {{created.topics.size(), "new"},
                                                          {model.renames.size(), "renamed"},
                                                          {rebuilt.topics.size(), "reorganized"},
                                                          {diff.dissolvedNames.size(), "dissolved"},
                                                          {moves, moves == 1 ? "move" : "moves"}};
    for (const auto& [count, label] : counts)
        if (count > 0) model.chips.push_back(std::to_string(count) + " " + label);

    for (auto* section : {&created, &rebuilt, &dissolved})
        if (!section->topics.empty()) model.topicSections.push_back(std::move(*section));

    std::unordered_map<std::string, std::size_t> groupOf;
    for (const auto& move : diff.moves) {
        // The map holds indices into `moveGroups`, which stay valid when the vector grows. Groups
        // therefore stand in the order in which their topics first appear among the moves.
        auto [it, fresh] = groupOf.emplace(move.toTopic, model.moveGroups.size());
        if (fresh) model.moveGroups.push_back({move.toTopic, colorOf(move.toTopic), {}, {}, {}});
        model.moveGroups[it->second].rows.push_back({move.what, move.domain, move.fromTopic, move.toTopic});
    }
    for (auto& group : model.moveGroups) {
        // The total is taken before the rows are cut: 30 moves read "30 moves", list 25 rows and
        // end with "…and 5 more". Exactly 25 rows get no overflow text.
        const std::size_t total = group.rows.size();
        group.countText = counted(total, "move");
        if (total > kRowsPerGroup) {
            // The literal is split because the "a" of "and" would otherwise be read as a further
            // digit of the hex escape.
            group.overflowText = "\xE2\x80\xA6" "and " + std::to_string(total - kRowsPerGroup) + " more";
            group.rows.resize(kRowsPerGroup);
        }
    }
    if (outsideClient) model.proposedBy = "Proposed by " + *outsideClient;
    return model;
}

}  // namespace ombrel::app
