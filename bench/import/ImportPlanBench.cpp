// The deterministic road of an import for 10,000 links (no network, no AI): the links
// de-duplicated and filed by folder and site, oversized boxes split into alphabetical
// buckets, and the clean-up passes; timed beside a floor measured in the same run (one
// pass that files every link's page under its address key, the least any planner does).

#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/BrowserImport/ImportReorganizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace ombrel;

constexpr int kLinks = 10000;
constexpr int kRuns = 7;

std::vector<ImportedItem> syntheticLinks() {
    std::vector<ImportedItem> items;
    items.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i) {
        ImportedItem item;
        // One link in ten repeats an earlier address (the same page read twice).
        const int page = i % 10 == 9 ? i / 2 : i;
        item.url = *Url::parse("https://" + std::string(page % 3 == 0 ? "www." : "") + "site" + std::to_string(page % 2000) +
                               ".example/articles/" + std::to_string(page) + "?ref=" + std::to_string(page % 7));
        item.title = "Article " + std::to_string(page) + " about subject " + std::to_string(page % 97);
        if (i % 10 < 7) {
            item.kind = ImportedItem::Kind::bookmark;
            item.folderPath = {"Folder " + std::to_string(i % 20)};
            if (i % 3) item.folderPath.push_back("Sub " + std::to_string(i % 9));
            if (i % 5 == 0) item.folderPath.push_back("Deep " + std::to_string(i % 4));
            item.browser = BrowserSource::firefox;
        } else {
            item.kind = ImportedItem::Kind::tab;
            item.browser = BrowserSource::chrome;
        }
        items.push_back(std::move(item));
    }
    return items;
}

ImportPlan deterministicRoad(const std::vector<ImportedItem>& items) {
    const auto plan = import_organizer::organize(items, "Imported", import_organizer::kMaxTopics);
    return import_reorganizer::cleanedUp(import_organizer::subdivideOversizedNodes(plan, import_organizer::kMaxSitesPerBox));
}

std::size_t floorPass(const std::vector<ImportedItem>& items) {
    std::unordered_map<std::string, PlanPage> pages;
    pages.reserve(items.size());
    for (const auto& item : items) {
        pages.try_emplace(item.url.absoluteString(), PlanPage{item.url, item.title, item.description, item.existingPageId});
    }
    return pages.size();
}

template <typename F>
double medianMs(F&& run) {
    std::vector<double> times;
    for (int r = 0; r < kRuns; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const auto items = syntheticLinks();
    std::size_t topics = 0;
    std::size_t kept = 0;
    const double road = medianMs([&] { topics = deterministicRoad(items).topics.size(); });
    const double floor = medianMs([&] { kept = floorPass(items); });
    std::printf("deterministic import road, %d links -> %zu topics: median %.1f ms of %d runs (goal <= 1000 ms)\n", kLinks,
                topics, road, kRuns);
    std::printf("floor (one keyed pass filing every link's page, %zu pages): median %.1f ms\n", kept, floor);
    return road <= 1000.0 ? 0 : 1;
}
