/*
 * Fills a database with a made-up browsing graph whose size follows the given shape, and returns
 * the ids a benchmark needs to look rows up again. Maps come first, then topics with one subtopic
 * each, site nodes, pages, visits and cached layouts, since later rows refer to ids gathered from
 * earlier ones. Ids, texts and visit choices are drawn from a single generator with a fixed seed,
 * so adding, dropping or reordering one draw changes the data that follows it. Embeddings are the
 * exception: each has its own generator, seeded by its page number.
 */
#include "SyntheticGraphDatabase.h"

#include "Database/CMPositionCacheRepository.h"
#include "Database/DatabaseManager.h"
#include "Platform/Date.h"

#include <array>
#include <cmath>
#include <random>
#include <string>

namespace ombrel::bench {

namespace {

// The declared size must match the number of words listed. A larger size would leave null pointers
// at the end, and word() would build a string from one of them.
constexpr std::array<const char*, 40> kWords = {
    "garden",  "tools",    "recipe",   "bread",    "travel",  "guide",    "python",  "rust",
    "history", "museum",   "climbing", "boots",    "review",  "camera",   "lens",    "orchid",
    "soil",    "compost",  "budget",   "flight",   "hotel",   "paris",    "kyoto",   "coffee",
    "espresso", "grinder", "keyboard", "switches", "running", "marathon", "training", "plan",
    "piano",   "lessons",  "chords",   "weather",  "forecast", "news",    "election", "results"};

// Takes the low byte of sixteen draws, then overwrites the version bits (4) and the variant bits
// (binary 10), so the result has the form of a random UUID yet repeats from run to run.
Uuid seededUuid(std::mt19937_64& rng) {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid::fromBytes(bytes);
}

constexpr std::array<const char*, 20> kSyllables = {"ka", "lo", "mi", "ren", "tu", "sa", "vo", "ni", "pe", "dar",
                                                    "chi", "mo", "ul", "ber", "fi", "go", "ta", "xen", "ry", "as"};

// One word in ten from the small vocabulary above, the rest made-up words of three
// syllables (8,000 of them), so that a common word is on a few thousand pages and a
// pair of words on a few hundred, as in a real history.
std::string word(std::mt19937_64& rng) {
    // The number of draws varies: a common word takes two, a made-up word four. Editing either
    // list therefore changes the ids drawn later too, not only the texts.
    if (rng() % 10 == 0) return kWords[rng() % kWords.size()];
    std::string w;
    for (int s = 0; s < 3; ++s) w += kSyllables[rng() % kSyllables.size()];
    return w;
}

std::string phrase(std::mt19937_64& rng, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += word(rng);
    }
    return text;
}

}  // namespace

// Scales normally distributed components to unit length, which gives directions without a
// preferred axis. The result depends only on the seed and dimension, so a caller can recompute the
// embedding of page p without reading it back.
std::vector<float> syntheticVector(std::uint64_t seed, int dimension) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(dimension));
    double sum = 0;
    for (auto& x : v) {
        x = normal(rng);
        sum += static_cast<double>(x) * x;
    }
    const float scale = static_cast<float>(1.0 / std::sqrt(sum));
    for (auto& x : v) x *= scale;
    return v;
}

SyntheticGraph generateSyntheticGraph(db::DatabaseManager& db, const SyntheticGraphShape& shape) {
    SyntheticGraph graph;
    std::mt19937_64 rng(20251216);
    const Date base = Date::fromUnixSeconds(1.70e9);
    const auto at = [&](double seconds) { return base.addingSeconds(seconds); };

    // One transaction holds all the inserts, which spares a commit per row.
    db.transaction([&] {
        // Maps: the migrations made map 1.
        graph.mapIds.push_back(1);
        // Starts at 1 because the first map exists already: a shape of three maps inserts "Map 2"
        // and "Map 3". The ids are read back rather than assumed.
        for (int m = 1; m < shape.maps; ++m) {
            auto s = db.prepare(
                "INSERT INTO maps (name, created_at, last_accessed_at) VALUES (?, ?, ?) RETURNING id");
            s.bind("Map " + std::to_string(m + 1)).bind(base).bind(base);
            s.step();
            graph.mapIds.push_back(*s.int64(0));
        }

        std::vector<Uuid> topicIds;
        std::vector<std::int64_t> topicMaps;
        {
            auto topic = db.prepare(
                "INSERT INTO branches (id, name, color_hex, angle, created_at, last_interacted_at, map_id, color_index)"
                " VALUES (?, ?, '#4477AA', ?, ?, ?, ?, ?)");
            auto subtopic = db.prepare(
                "INSERT INTO subtopics (id, branch_id, name, created_at, last_interacted_at) VALUES (?, ?, ?, ?, ?)");
            for (int t = 0; t < shape.topics; ++t) {
                const Uuid id = seededUuid(rng);
                // Topics are dealt to the maps in turn: with three maps, topic 4 goes to the
                // second. A map gets a topic only if there are at least as many topics as maps.
                const std::int64_t mapId = graph.mapIds[static_cast<std::size_t>(t) % graph.mapIds.size()];
                topic.bind(id).bind(phrase(rng, 2)).bind(0.1 * t).bind(at(t * 60.0)).bind(at(t * 60.0))
                    .bind(static_cast<long long>(mapId)).bind(t % 8);
                topic.stepWrite();
                topic.reset();
                // The chained binds evaluate their arguments from left to right (guaranteed since
                // C++17), so the id is drawn before the name.
                subtopic.bind(seededUuid(rng)).bind(id).bind(phrase(rng, 1)).bind(at(t * 60.0 + 1)).bind(at(t * 60.0 + 1));
                subtopic.stepWrite();
                subtopic.reset();
                topicIds.push_back(id);
                topicMaps.push_back(mapId);
            }
        }

        std::vector<std::int64_t> nodeMaps;
        {
            auto node = db.prepare(
                "INSERT INTO site_nodes (id, branch_id, url, topic, position_x, position_y, timestamp)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)");
            for (int n = 0; n < shape.siteNodes; ++n) {
                // Needs at least one topic when site nodes are asked for, as the remainder is
                // taken by the number of topics.
                const std::size_t t = static_cast<std::size_t>(n) % topicIds.size();
                const Uuid id = seededUuid(rng);
                node.bind(id).bind(topicIds[t]).bind("https://site-" + std::to_string(n) + ".example/")
                    .bind(phrase(rng, 1)).bind(n * 1.5).bind(n * -0.5).bind(at(static_cast<double>(t) * 60.0 + 2 + n));
                node.stepWrite();
                node.reset();
                graph.siteNodeIds.push_back(id);
                graph.siteNodeBranchIds.push_back(topicIds[t]);
                // Kept in step with graph.siteNodeIds, so that one index finds a node's id, its
                // topic and its map.
                nodeMaps.push_back(topicMaps[t]);
            }
        }

        std::vector<std::vector<Uuid>> nodePages(graph.siteNodeIds.size());
        {
            auto page = db.prepare(
                "INSERT INTO pages (id, site_node_id, url, title, description, timestamp, last_visited_at, embedding,"
                " embedding_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)");
            for (int p = 0; p < shape.pages; ++p) {
                // Pages are dealt to the nodes in turn: with 10 nodes, page 23 belongs to node 3
                // and its address ends in /page/23.
                const std::size_t n = static_cast<std::size_t>(p) % graph.siteNodeIds.size();
                const Uuid id = seededUuid(rng);
                page.bind(id).bind(graph.siteNodeIds[n])
                    .bind("https://site-" + std::to_string(n) + ".example/page/" + std::to_string(p))
                    .bind(phrase(rng, 4)).bind(phrase(rng, 12)).bind(at(1e6 + p)).bind(at(1e6 + p))
                    .bind(syntheticVector(static_cast<std::uint64_t>(p), shape.embeddingDimension));
                page.stepWrite();
                page.reset();
                nodePages[n].push_back(id);
            }
        }

        {
            // The trail of each map: visits of that map's site nodes in turn.
            std::vector<std::vector<std::size_t>> nodesOfMap(graph.mapIds.size());
            for (std::size_t n = 0; n < nodeMaps.size(); ++n)
                for (std::size_t m = 0; m < graph.mapIds.size(); ++m)
                    if (graph.mapIds[m] == nodeMaps[n]) nodesOfMap[m].push_back(n);
            auto visit = db.prepare(
                "INSERT INTO navigation_history (url, page_id, site_node_id, branch_id, title, visited_at,"
                " diverged_at, map_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            for (int h = 0; h < shape.historyRows; ++h) {
                const std::size_t m = static_cast<std::size_t>(h) % graph.mapIds.size();
                const auto& nodes = nodesOfMap[m];
                // The remainders here and for the page below need a non-empty list: each map
                // visited must have a site node, and each of its nodes a page. Having no fewer
                // topics and nodes than maps, and no fewer pages than nodes, ensures this.
                const std::size_t n = nodes[rng() % nodes.size()];
                const auto& pages = nodePages[n];
                const Uuid pageId = pages[rng() % pages.size()];
                // Rows 9, 19, 29 and so on are marked as diverged five seconds after the visit;
                // the others get a null.
                visit.bind("https://site-" + std::to_string(n) + ".example/visit/" + std::to_string(h))
                    .bind(pageId).bind(graph.siteNodeIds[n]).bind(graph.siteNodeBranchIds[n]).bind(phrase(rng, 3))
                    .bind(at(2e6 + h)).bind(h % 10 == 9 ? std::optional<Date>(at(2e6 + h + 5)) : std::nullopt)
                    .bind(static_cast<long long>(graph.mapIds[m]));
                visit.stepWrite();
                visit.reset();
            }
            for (const auto mapId : graph.mapIds) {
                // Points each map at its highest undiverged visit. With one map and 20 visits, row
                // 19 has diverged, so the cursor rests on row 18.
                auto cursor = db.prepare(
                    "INSERT OR REPLACE INTO navigation_state (key, map_id, value) SELECT 'current_entry_id', ?,"
                    " CAST(MAX(id) AS TEXT) FROM navigation_history WHERE map_id = ? AND diverged_at IS NULL");
                cursor.bind(static_cast<long long>(mapId)).bind(static_cast<long long>(mapId));
                cursor.stepWrite();
            }
        }

        {
            db::CMPositionCacheRepository cache(db);
            for (int r = 0; r < shape.positionCacheRows; ++r) {
                // Each entry holds 111 positions under freshly drawn ids, not those of the topics
                // and nodes inserted above.
                PositionMap subtopics, nodes, topics;
                for (int i = 0; i < 10; ++i) subtopics[seededUuid(rng)] = {i * 10.0, i * -3.0};
                for (int i = 0; i < 100; ++i) nodes[seededUuid(rng)] = {i * 7.25, i * 1.5};
                topics[seededUuid(rng)] = {1.0, 2.0};
                // The cast keeps all 64 bits, so a hash may be negative. It is returned to the
                // caller as the key of this entry.
                const std::int64_t hash = static_cast<std::int64_t>(rng());
                cache.upsert(hash, MindmapLayoutType::compact, subtopics, nodes, topics, at(3e6 + r * 3600.0),
                             at(3e6 + r * 3600.0 + 1800), {1600, 1000});
                graph.positionCacheHashes.push_back(hash);
            }
        }
    });
    return graph;
}

}  // namespace ombrel::bench
