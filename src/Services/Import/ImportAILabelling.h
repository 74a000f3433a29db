#pragma once

// The AI road of an import: the backend labels the pages in batches of 50 with fine
// topics (reusing the labels of earlier batches), then groups the labels into a few
// broad topics; the fine topics become subtopics holding their pages by website, and
// what the answers leave out goes to "Miscellaneous". Without a backend of full
// capability, or when no batch gives a label, there is no plan: the import takes its
// road without AI, and says so. Main thread; never fails: an unreadable answer only
// costs its batch.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Services/AI/AIBackend.h"
#include "Models/ImportProgress.h"
#include "Models/ImportedItem.h"

#include <cstddef>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

inline constexpr std::size_t kLabelBatchSize = 50;
/// The most characters of a page's description a labelling request carries.
inline constexpr std::size_t kLabelDescriptionCharacters = 160;

/// What the labelling request says of one link: its title, the start of its
/// description after " — " and its folders as " [folder: A / B]", on one line.
std::string labellingPageText(const ImportedItem& item);

/// Requests that may fail before any label came back, before the AI counts as not
/// reachable and the remaining batches are not sent.
inline constexpr int kLabelFailuresBeforeGivingUp = 2;

/// Labels and groups the links (de-duplicated first) into a plan named `mapName`; none
/// when the backend is not of full capability or no batch gave a label. The progress
/// shows the stage "clustering" and each batch. Cancelling stops before the next request
/// and gives none.
platform::Task<std::optional<ImportPlan>> labelAndAgglomerate(std::vector<ImportedItem> items, std::string mapName,
                                                              std::shared_ptr<AIBackend> backend,
                                                              ImportProgress& progress,
                                                              platform::CancellationToken cancel = {});

}  // namespace ombrel
