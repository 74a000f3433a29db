// Naming a subtopic: the AI backend names it from its summary, else from its pages'
// titles; a subtopic still carrying a placeholder name is named after its most
// frequent website when the backend cannot name it.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"
#include "ViewModels/SubtopicNaming.h"
#include "ViewModels/TopicNaming.h"

#include <unordered_set>

namespace ombrel {

using platform::logDetailLine;
using platform::Task;

namespace {

std::optional<std::string> normalizedProposal(const std::optional<std::string>& proposal) {
    if (!proposal) return std::nullopt;
    return TopicNameFormatter::normalize(*proposal);
}

void collectTitles(const Uuid& subtopicId, const Branch& branch, std::unordered_set<Uuid>& visited,
                   std::vector<std::string>& titles) {
    if (!visited.insert(subtopicId).second) return;  // nested subtopics that loop end here
    for (const auto& node : branch.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        for (const auto& page : node.activePages())
            if (!page.title.empty() && page.title != topic_naming::kLoadingName) titles.push_back(page.title);
    }
    for (const auto& child : branch.subtopics)
        if (child.isActive() && child.parentId == subtopicId) collectTitles(child.id, branch, visited, titles);
}

}  // namespace

std::vector<std::string> BrowserViewModel::collectPageTitlesForSubtopic(const Uuid& subtopicId, const Branch& branch) {
    std::vector<std::string> titles;
    std::unordered_set<Uuid> visited;
    collectTitles(subtopicId, branch, visited, titles);
    return titles;
}

void BrowserViewModel::startSubtopicNaming(const Uuid& subtopicId, const Uuid& branchId) {
    platform::spawn(nameSubtopicFromSignals(subtopicId, branchId, false));
}

Task<void> BrowserViewModel::nameSubtopicFromSignals(Uuid subtopicId, Uuid branchId, bool) {
    const auto backend = claudeService;
    if (!backend || !mindmap_) co_return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) co_return;
    const Branch topic = mindmap_->branches()[*b];  // the topic as it stands now, for the whole run
    const auto subtopic = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                       [&](const Subtopic& s) { return s.id == subtopicId; });
    if (subtopic == topic.subtopics.end() || !subtopic->isActive()) co_return;
    std::vector<std::string> siblings;
    for (const auto& other : topic.subtopics)
        if (other.isActive() && other.id != subtopicId && other.parentId == subtopic->parentId)
            siblings.push_back(other.name);
    const std::string current = subtopic->name;
    const bool placeholder = subtopic_naming::isPlaceholder(current);
    const auto alive = namingAlive_.token();

    if (!subtopic->contentSummary.empty()) {
        logDetailLine("🔄 Naming subtopic '" + current + "' from summary");
        std::optional<std::optional<std::string>> proposal;
        std::string failure;
        try {
            auto refining = backend->refineSubtopicName(current, subtopic->contentSummary, siblings);
            proposal = co_await refining;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (alive.expired()) co_return;
        if (!proposal) {
            platform::logLine("⚠️ Subtopic summary-naming failed (" + failure + ") — trying titles");
        } else if (auto name = subtopic_naming::usable(normalizedProposal(*proposal), current)) {
            applySubtopicName(name, subtopicId, branchId, true);
            co_return;
        } else if (!placeholder) {
            applySubtopicName(std::nullopt, subtopicId, branchId, true);
            co_return;
        }
    }

    const auto titles = collectPageTitlesForSubtopic(subtopicId, topic);
    if (!titles.empty()) {
        logDetailLine("🏷️ Naming subtopic '" + current + "' from " + std::to_string(titles.size()) + " page titles");
        std::optional<std::string> proposal;
        std::string failure;
        bool failed = false;
        try {
            auto generating = backend->generateSubtopicName(titles);
            proposal = co_await generating;
        } catch (const std::exception& error) {
            failed = true;
            failure = error.what();
        }
        if (alive.expired()) co_return;
        if (failed) {
            platform::logLine("⚠️ Subtopic title-naming failed (" + failure + ") — falling back to domain");
        } else if (auto name = subtopic_naming::usable(normalizedProposal(proposal), current)) {
            applySubtopicName(name, subtopicId, branchId, true);
            co_return;
        }
    }
    // Only a placeholder name gives way to a website's name.
    if (!placeholder) co_return;

    std::vector<std::string> hosts;
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        const Url url = node.url();
        hosts.push_back(url.isFileUrl() ? std::string("filesystem") : url.host().value_or(""));
    }
    if (const auto fallback = subtopic_naming::domainFallback(hosts)) {
        logDetailLine("🪧 Subtopic '" + current + "' — AI naming unavailable, using domain fallback '" + *fallback + "'");
        applySubtopicName(fallback, subtopicId, branchId, false);
    }
}

void BrowserViewModel::applySubtopicName(const std::optional<std::string>& name, const Uuid& subtopicId,
                                         const Uuid& branchId, bool markRefined) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) return;
    const auto& subtopics = mindmap_->branches()[*b].subtopics;
    if (std::none_of(subtopics.begin(), subtopics.end(), [&](const Subtopic& s) { return s.id == subtopicId; }))
        return;
    mindmap_->editBranch(*b, [&](Branch& topic) {
        for (auto& subtopic : topic.subtopics) {
            if (subtopic.id != subtopicId) continue;
            if (name && !name->empty()) {
                logDetailLine("✨ Subtopic named: '" + subtopic.name + "' -> '" + *name + "'" +
                              (markRefined ? "" : " (fallback, retry-eligible)"));
                subtopic.name = *name;
            }
            if (markRefined) {
                subtopic.nameLastRefined = Date::now();
                subtopic.pageCountAtLastRefinement = 0;
            }
            break;
        }
    });
    mindmap_->save();
}

void BrowserViewModel::pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& from) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) return;
    for (const auto& id : mindmap_->branches()[*b].emptySubtopicChain(from)) {
        std::string name = "?";
        if (const auto now = mindmap_->branchIndex(branchId))
            for (const auto& subtopic : mindmap_->branches()[*now].subtopics)
                if (subtopic.id == id) name = subtopic.name;
        logDetailLine("🗑️ Pruning emptied subtopic '" + name + "' in branch " + branchId.toString());
        mindmap_->removeSubtopic(id, branchId);
    }
}

}  // namespace ombrel
