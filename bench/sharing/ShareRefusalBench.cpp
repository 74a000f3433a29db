// Share files that must be refused, opened as the program opens one (the whole file
// read, then `ShareBundleReader::read`), each with the resident memory before and at its
// peak until the refusal; beside it, the floor measured in the same run: the same
// reading of a small share that is accepted. The refused files are small archives that
// unpack to a lot: images of zeros, a payload of zeros or of nested brackets.
//
//   build/bench/sharing/ombrel_share_refusal_bench

#include "Platform/ZipArchive.h"
#include "Sharing/ShareBundle.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareBundleWriter.h"

#include "../ResidentMemory.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::sharing;

namespace {

// Each share is built as an archive in memory, read once by `openOnce`, and reported as the growth
// from its own starting memory. The helpers make a manifest and a small valid payload, so a
// refused shape differs from the accepted one only in what its builder changes. The refused shapes
// run first and set the worst growth; the accepted one runs last and stays out of it.
constexpr double kGoalMiB = 100.0;

// The digest is taken from the `payload` passed here, not from what ends up in the archive. A
// caller can therefore pair a manifest with other payload bytes to get a wrong digest.
std::string manifestFor(const std::string& payload, bool hasImages, ShareKind kind = ShareKind::topic) {
    ShareManifest manifest;
    manifest.kind = kind;
    manifest.createdAt = Date::fromUnixSeconds(1'735'787'045);
    manifest.creator = {"Ombrel", "bench"};
    manifest.hasImages = hasImages;
    manifest.payloadSha256 = payloadDigest(payload);
    return shareEncode(manifest.toJson());
}

/// A topic payload of one page: what an accepted share carries.
std::string smallPayload() {
    Branch topic("Shared", 1, 0, 0.0);
    topic.siteNodes.push_back(SiteNode(std::vector<Page>{Page(*Url::parse("https://example.com/"), "Example")}));
    TopicPayload payload;
    // The branch, the site nodes and the pages all come from the same topic, so the three parts of
    // the payload agree.
    payload.branch = topic;
    payload.siteNodes = topic.siteNodes;
    payload.pages = topic.siteNodes.front().pages;
    return shareEncode(payload.toJson());
}

struct Shape {
    const char* name;
    std::function<std::string()> archive;
};

struct Outcome {
    std::size_t fileBytes = 0;
    double before = 0;
    double peak = 0;
    std::string ending;
};

// The archive is built before the first reading, so the file's own bytes count in `before` and not
// in the growth.
Outcome openOnce(const Shape& shape) {
    std::string bytes = shape.archive();
    Outcome outcome;
    // Taken now because `read` is given the string by move.
    outcome.fileBytes = bytes.size();
    outcome.before = bench::residentMiB();
    // Without the reset, the peak would still hold the memory used to build the archive, which for
    // some shapes is hundreds of MiB.
    bench::resetPeakResident();
    try {
        auto bundle = ShareBundleReader::read(std::move(bytes));
        outcome.ending = "accepted";
    } catch (const ShareError& error) {
        outcome.ending = std::string("refused: ") + error.what();
    } catch (const std::exception& error) {
        outcome.ending = std::string("refused: ") + error.what();
    }
    // The bundle is already gone here, but the peak is a high-water mark and still includes it.
    outcome.peak = bench::peakResidentMiB();
    return outcome;
}

}  // namespace

int main() {
    const std::string payload = smallPayload();
    // The builders hold `payload` by reference and run only when `openOnce` calls them, so it must
    // outlive this list.
    const std::vector<Shape> refused = {
        {"40 images of 12 MB of zeros", [&] {
             std::vector<platform::ZipArchive::Entry> entries{{"manifest.json", manifestFor(payload, true)},
                                                              {"payload.json", payload}};
             // 40 images of 12 MiB each unpack to 480 MiB.
             const std::string zeros(12u << 20, '\0');
             for (int i = 0; i < 40; ++i) entries.push_back({"images/hero_" + std::to_string(i) + ".jpg", zeros});
             return platform::ZipArchive::write(entries);
         }},
        {"one image of 300 MB of zeros", [&] {
             return platform::ZipArchive::write({{"manifest.json", manifestFor(payload, true)},
                                                 {"payload.json", payload},
                                                 {"images/hero.jpg", std::string(300u << 20, '\0')}});
         }},
        {"a payload of 300 MB of zeros, digest wrong", [&] {
             return platform::ZipArchive::write(
                 {{"manifest.json", manifestFor(payload, false)}, {"payload.json", std::string(300u << 20, '\0')}});
         }},
        {"a payload of 200 MB of brackets, digest right", [&] {
             // Balanced brackets, nested 104,857,600 deep, with a matching digest.
             const std::string brackets = std::string(100u << 20, '[') + std::string(100u << 20, ']');
             return platform::ZipArchive::write(
                 {{"manifest.json", manifestFor(brackets, false)}, {"payload.json", brackets}});
         }},
        {"a payload of 200 MB of empty records, digest right", [&] {
             std::string records = R"({"branch":{},"subtopics":[],"siteNodes":[],"pages":[)";
             while (records.size() < (200u << 20)) records += "{},";
             // The loop leaves a trailing comma, so one last record closes the array: about 69.9
             // million empty objects in all.
             records += "{}]}";
             return platform::ZipArchive::write(
                 {{"manifest.json", manifestFor(records, false)}, {"payload.json", records}});
         }},
    };
    const Shape accepted{"a topic of one page (floor)", [&] {
                             return platform::ZipArchive::write(
                                 {{"manifest.json", manifestFor(payload, false)}, {"payload.json", payload}});
                         }};
    std::printf("Share files refused on opening: the resident memory each raises before its refusal\n");
    double worst = 0;
    for (const auto& shape : refused) {
        const Outcome o = openOnce(shape);
        // A start of 50 MiB and a peak of 130 count as 80, within the goal of 100.
        worst = std::max(worst, o.peak - o.before);
        std::printf("  %-52s file %8zu bytes: +%6.1f MiB (%.0f -> %.0f), %s\n", shape.name, o.fileBytes,
                    o.peak - o.before, o.before, o.peak, o.ending.c_str());
    }
    const Outcome floor = openOnce(accepted);
    std::printf("  %-52s file %8zu bytes: +%6.1f MiB, %s\n", accepted.name, floor.fileBytes, floor.peak - floor.before,
                floor.ending.c_str());
    std::printf("goal: any share file <= +%.0f MiB before it is refused; the worst here +%.1f MiB: %s\n", kGoalMiB,
                worst, worst <= kGoalMiB ? "met" : "NOT met");
    // A missed goal is only printed; the exit status stays 0.
    return 0;
}
