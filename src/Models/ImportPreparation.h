#pragma once

#include "Models/ImportPlan.h"
#include "Models/ImportedItem.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// One source's choice in the import wizard: which kinds of links, whether at all, and
/// for the Chromium family the profile (its folder's name).
struct ImportSourceSelection {
    bool includeBookmarks = true;
    bool includeTabs = true;
    bool enabled = true;
    std::optional<std::string> profileDirectory;
    bool operator==(const ImportSourceSelection&) const = default;
};

/// How the wizard asks for an import to be prepared.
struct ImportPreparationOptions {
    /// "Organize with AI" (used only with a backend of full capability).
    bool useAI = true;
    /// "Leave out links whose site can't be found" (else they are kept and listed).
    bool leaveOutUnreachable = false;
    /// "Check each link first": off, no link is fetched and every one is kept as read.
    bool checkLinks = true;
};

/// What preparing an import gave: the plan (none when no link was left to import) and
/// whether reading a selected source was refused.
struct ImportPreparation {
    std::optional<ImportPlan> plan;
    bool accessDenied = false;
    /// Another import was under way: nothing was read (one import runs at a time).
    bool refusedWhileBusy = false;
    /// The links whose site could not be found (their host did not resolve), in the order
    /// they were read, for the review to list: kept in the plan, or left out of it when
    /// the user asked and the network was seen working (`unreachableLeftOut`).
    std::vector<ImportedItem> unreachable;
    bool unreachableLeftOut = false;
    /// Links on this computer or the local network, kept without a check.
    int localKept = 0;
    /// No server could be reached: every link was kept without checking.
    bool noConnection = false;
    /// "Organize with AI" was on but the AI gave nothing: the plan was made without it.
    bool aiUnreachable = false;
    /// The plan's topics follow the bookmark folders (the road without AI for bookmarks
    /// in folders).
    bool plannedByFolders = false;
    /// Merging: links the map holds already (by address), not imported again.
    int alreadyInMap = 0;
};

/// The map an import made or filled: its name and its number of topics.
struct ImportOutcome {
    std::string mapName;
    int topicCount = 0;
};

}  // namespace ombrel
