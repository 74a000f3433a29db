#pragma once

// The AI road of an import: the backend labels the pages in batches of 50 with fine
// topics (reusing the labels of earlier batches), then groups the labels into a few
// broad topics; the fine topics become subtopics holding their pages by website, and
// what the answers leave out goes to "Miscellaneous". Without a backend of full
// capability, or when no batch gives a label, the page clusterer's plan is taken
// instead. Main thread; never fails: an unreadable answer only costs its batch.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Services/AI/AIBackend.h"
#include "Services/Import/ImportProgress.h"
#include "Services/Import/ImportedItem.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

class ImportClustering;

/// The road taken without AI labels: clustering the pages into topics (the organiser by
/// folders and sites when it is not given).
using ImportPageClusterer = std::function<platform::Task<ImportPlan>(std::vector<ImportedItem>, std::string mapName)>;

inline constexpr std::size_t kLabelBatchSize = 50;
/// The most characters of a page's description a labelling request carries.
inline constexpr std::size_t kLabelDescriptionCharacters = 160;

/// What the labelling request says of one link: its title, the start of its
/// description after " — " and its folders as " [folder: A / B]", on one line.
std::string labellingPageText(const ImportedItem& item);

/// Labels and groups the links (de-duplicated first) into a plan named `mapName`. The
/// progress shows the stage "clustering" and each batch. Cancelling stops before the
/// next request and gives the folder and site plan.
platform::Task<ImportPlan> labelAndAgglomerate(std::vector<ImportedItem> items, std::string mapName,
                                               std::shared_ptr<AIBackend> backend, ImportProgress& progress,
                                               ImportPageClusterer pageClusterIntoTopics = {},
                                               platform::CancellationToken cancel = {});
/// The same, falling back to `clustering`'s page clustering (the program's road).
platform::Task<ImportPlan> labelAndAgglomerate(std::vector<ImportedItem> items, std::string mapName,
                                               std::shared_ptr<AIBackend> backend, ImportProgress& progress,
                                               ImportClustering& clustering, platform::CancellationToken cancel = {});

}  // namespace ombrel
