#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/scrolledwindow.h>
#include <nlohmann/json.hpp>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Platform/ColorContrast.h"
#include "Platform/ColorPalette.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Platform/ManualScheduler.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "App/AppNotifications.h"
#include "Services/AudioPlaybackService.h"
#include "Services/ThumbnailService.h"
#include "Support/TempDir.h"
#include "App/Canvas/PositionCache.h"
#include "Views/MindmapCanvas.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/CanvasGuiFixture.h"
#include "Views/Nodes/NodePainter.h"
#include "Views/Nodes/NodeRaster.h"
#include "Views/Nodes/NodeTreeRenderer.h"
#include "Views/Nodes/TileImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ombrel;
using namespace ombrel::views;

namespace {

Glib::RefPtr<Pango::Context> fixedContext() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    return Glib::wrap(context);
}

/// Paints a render node offscreen with Cairo: the same pixels on every run.
cairo_surface_t* paint(GskRenderNode* node, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.957, 0.945, 0.918);
    cairo_paint(cr);
    gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

/// Pixels (out of all) whose channels differ by more than `levels`.
long pixelsDifferingBy(cairo_surface_t* a, cairo_surface_t* b, int levels) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    long differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(pa[y * sa + x * 4 + c] - pb[y * sb + x * 4 + c]) > levels) {
                    ++differing;
                    break;
                }
    return differing;
}

/// Share of pixels whose channels differ by more than 40 levels (none when the sizes differ: 1).
double differingShare(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 1.0;
    return static_cast<double>(pixelsDifferingBy(a, b, 40)) / (w * h);
}

class NodeViews : public test::GtkToolkitTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        platform::DefaultsStore::setStandardForTesting(&defaults);
        database.open();
        db::DatabaseMigrations::run(database);
        MindmapGraph::Environment env;
        env.database = &database;
        graph = std::make_unique<MindmapGraph>(env);
    }
    void TearDown() override {
        graph.reset();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::Scheduler::setMain(nullptr);
    }

    static SiteNode site(const std::string& host, std::optional<Uuid> parent = std::nullopt) {
        SiteNode n({Page(*Url::parse("https://" + host + "/"), host)});
        n.parentId = parent;
        return n;
    }
    CanvasNodeItem item(CanvasNodeItem::Kind kind, const Uuid& id, const Uuid& branch, Point at,
                        std::optional<Point> parent) {
        CanvasNodeItem i;
        i.kind = kind;
        i.id = id;
        i.branchId = branch;
        i.center = at;
        i.size = kind == CanvasNodeItem::Kind::siteNode ? Size{140, 110} : Size{140, 38};
        i.parentCenter = parent;
        i.color = RgbaColor::rgb(0.2, 0.5, 0.9);
        return i;
    }

    test::TempDir dir;
    platform::ManualScheduler scheduler;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    db::DatabaseManager database{dir / "ombrel.db"};
    std::unique_ptr<MindmapGraph> graph;
};

}  // namespace

TEST_F(NodeViews, ChangingOneSiteNodeRedrawsOnlyItsSubtree) {
    SiteNode a = site("a.test"), d = site("d.test");
    SiteNode b = site("b.test", a.id), c = site("c.test", a.id);
    Branch branch("Topic", 1, 0, 0);
    branch.siteNodes = {a, b, c, d};
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });

    const Point box{500, 300};
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    auto build = [&](Point dAt) {
        frame.items = {item(CanvasNodeItem::Kind::siteNode, a.id, branch.id, {700, 200}, box),
                       item(CanvasNodeItem::Kind::siteNode, b.id, branch.id, {900, 100}, Point{700, 200}),
                       item(CanvasNodeItem::Kind::siteNode, c.id, branch.id, {900, 300}, Point{700, 200}),
                       item(CanvasNodeItem::Kind::siteNode, d.id, branch.id, dAt, box),
                       item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, box, std::nullopt)};
    };
    NodeTreeRenderer renderer(*graph, fixedContext());
    auto drawOnce = [&] {
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, NodeDrawOptions{});
        GskRenderNode* node = gtk_snapshot_free_to_node(s);
        ASSERT_NE(node, nullptr);
        gsk_render_node_unref(node);
    };
    build({300, 500});
    drawOnce();
    EXPECT_EQ(renderer.counters().cardsDrawn, 4);
    EXPECT_EQ(renderer.counters().subtreesBuilt, 4);
    EXPECT_EQ(renderer.counters().topicBoxesDrawn, 1);

    // Nothing changed: every subtree and the box come from the cache.
    drawOnce();
    EXPECT_EQ(renderer.counters().cardsDrawn, 4);
    EXPECT_EQ(renderer.counters().subtreesBuilt, 4);
    EXPECT_EQ(renderer.counters().topicBoxesDrawn, 1);

    // One leaf changes: its card is drawn again, its subtree and its parent's are
    // reassembled; the other root subtree and the topic box are reused.
    graph->setSiteNodeCharacter(NodeCharacter::cloud, c.id);
    const int reusedBefore = renderer.counters().subtreesReused;
    drawOnce();
    EXPECT_EQ(renderer.counters().cardsDrawn, 5);
    EXPECT_EQ(renderer.counters().subtreesBuilt, 6);
    EXPECT_EQ(renderer.counters().subtreesReused, reusedBefore + 2);  // d, and b under the rebuilt a
    EXPECT_EQ(renderer.counters().topicBoxesDrawn, 1);

    // Moving one root node reassembles that node's subtree alone, and its card, drawn
    // about the origin, is only moved (along the line from its topic box, so its stubs
    // keep their edge): nothing of it is drawn again.
    build({280, 520});
    drawOnce();
    EXPECT_EQ(renderer.counters().cardsDrawn, 5);
    EXPECT_EQ(renderer.counters().subtreesBuilt, 7);

    // The whole topic moves (another date, another layout): no card, box or connector
    // is drawn again.
    const NodeTreeRenderer::Counters beforeMove = renderer.counters();
    for (CanvasNodeItem& moved : frame.items) {
        moved.center = {moved.center.x - 137.25, moved.center.y + 61.5};
        if (moved.parentCenter) moved.parentCenter = Point{moved.parentCenter->x - 137.25, moved.parentCenter->y + 61.5};
    }
    drawOnce();
    EXPECT_EQ(renderer.counters().cardsDrawn, beforeMove.cardsDrawn);
    EXPECT_EQ(renderer.counters().topicBoxesDrawn, beforeMove.topicBoxesDrawn);
    EXPECT_EQ(renderer.counters().topicConnectorsDrawn, beforeMove.topicConnectorsDrawn);

    // Nodes that leave the frame are let go.
    const std::size_t kept = renderer.cachedNodes();
    frame.items.erase(frame.items.begin() + 3);
    drawOnce();
    EXPECT_LT(renderer.cachedNodes(), kept);
}

TEST_F(NodeViews, KeptRenderNodesDrawWhatAFreshRendererDraws) {
    SiteNode a = site("a.test"), d = site("d.test");
    SiteNode b = site("b.test", a.id);
    Branch branch("Topic", 1, 0, 0);
    branch.siteNodes = {a, b, d};
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });

    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    Point box{500, 300}, dAt{300, 500};
    Size shift{};  // every node of the topic moved by it
    Size card{140, 110};
    RgbaColor colour = RgbaColor::rgb(0.2, 0.5, 0.9);
    double fade = 1;  // the topic's opacity (its age at the timeline's date)
    NodeDrawOptions options;
    auto build = [&] {
        frame.items = {item(CanvasNodeItem::Kind::siteNode, a.id, branch.id, {700, 200}, box),
                       item(CanvasNodeItem::Kind::siteNode, b.id, branch.id, {900, 100}, Point{700, 200}),
                       item(CanvasNodeItem::Kind::siteNode, d.id, branch.id, dAt, box),
                       item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, box, std::nullopt)};
        for (CanvasNodeItem& i : frame.items) {
            i.center = {i.center.x + shift.width, i.center.y + shift.height};
            if (i.parentCenter) i.parentCenter = Point{i.parentCenter->x + shift.width, i.parentCenter->y + shift.height};
            i.color = colour;
            i.opacity = fade;
            if (i.kind == CanvasNodeItem::Kind::siteNode) i.size = card;
        }
    };
    auto picture = [&](NodeTreeRenderer& renderer) {
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, options);
        GskRenderNode* node = gtk_snapshot_free_to_node(s);
        cairo_surface_t* surface = paint(node, 1000, 800);
        gsk_render_node_unref(node);
        return surface;
    };
    NodeTreeRenderer kept(*graph, fixedContext());
    build();
    cairo_surface_destroy(picture(kept));

    // Each change, one after another: what the renderer keeps from the frames before
    // must draw the very pixels a renderer drawing the frame for the first time does.
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool redrawsTopicConnectors;
        bool redrawsTopicBox = false;
    };
    const Change changes[] = {
        {"nothing", [] {}, false},
        {"a node off the topic box moves", [&] { dAt = {320, 540}; }, true},
        {"the topic box moves", [&] { box = {520, 280}; }, true},
        {"the whole topic moves by a fraction of a point",
         [&] {
             shift = {-41.75, 23.5};
         },
         false},
        {"the topic's colour", [&] { colour = RgbaColor::rgb(0.9, 0.3, 0.2); }, true, true},
        {"wider branches", [&] { options.settings.branchWidthMultiplier = 2.0; }, true},
        {"a branch style",
         [&] { graph->editBranch(0, [](Branch& edited) { edited.branchStyle = BranchStyle::stripy; }); }, true},
        {"smaller cards", [&] { card = {105, 82.5}; }, true},
        // Another date of the timeline fades the topic by its age then: an opacity over
        // what is kept, nothing drawn again.
        {"the topic fades", [&] { fade = 0.6; }, false},
        {"the topic fades further and moves", [&] { fade = 0.2; shift = {12.5, -7.25}; }, false},
        {"the topic is fresh again", [&] { fade = 1; }, false},
        {"nothing again", [] {}, false},
    };
    for (const Change& change : changes) {
        change.apply();
        build();
        const int connectorsBefore = kept.counters().topicConnectorsDrawn;
        const int boxesBefore = kept.counters().topicBoxesDrawn, cardsBefore = kept.counters().cardsDrawn;
        cairo_surface_t* reused = picture(kept);
        NodeTreeRenderer fresh(*graph, fixedContext());
        cairo_surface_t* first = picture(fresh);
        EXPECT_EQ(differingShare(reused, first), 0.0) << change.what;
        EXPECT_EQ(kept.counters().topicConnectorsDrawn > connectorsBefore, change.redrawsTopicConnectors) << change.what;
        EXPECT_EQ(kept.counters().topicBoxesDrawn > boxesBefore, change.redrawsTopicBox) << change.what;
        if (fade < 1) {
            EXPECT_EQ(kept.counters().cardsDrawn, cardsBefore) << change.what;
        }
        cairo_surface_destroy(reused);
        cairo_surface_destroy(first);
    }
}

TEST_F(NodeViews, BoxesMovedIntoPlaceDrawWhatThePainterDrawsThere) {
    // A packed-up topic (its box swells and shows stubs on the edge facing away from the
    // centre) at places all round the centre, whole and fractional: the box the renderer
    // draws about the origin and moves into place shows what the painter draws at it.
    Branch branch("Packed topic", 1, 0, 0);
    branch.siteNodes = {site("a.test"), site("b.test"), site("c.test")};
    branch.isCollapsed = true;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    NodeDrawOptions options;
    options.drawsTrunk = false;
    NodeTreeRenderer renderer(*graph, fixedContext());
    NodePainter painter(fixedContext());
    for (const Point at : {Point{760.5, 300.25}, Point{240, 420}, Point{505.75, 650.5}, Point{480, 130}}) {
        frame.items = {item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, at, std::nullopt)};
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, options);
        GskRenderNode* drawn = gtk_snapshot_free_to_node(s);
        ASSERT_NE(drawn, nullptr);

        TopicFace face;
        face.center = at;
        face.name = branch.name;
        face.color = frame.items[0].color;
        face.isCollapsed = true;
        face.hiddenChildren = 3;
        face.stubEdge = stubEdgeFromAngle(std::atan2(at.y - 400, at.x - 500));
        face.minSize = frame.items[0].size;
        GskRenderNode* expected = painter.topicBox(face);
        cairo_surface_t* a = paint(drawn, 1000, 800);
        cairo_surface_t* b = paint(expected, 1000, 800);
        // At whole points the very pixels; at a fraction of a point the swelling's raster
        // meets the pixels at another phase, which moves a few edge pixels of the box
        // (a stub on the wrong edge, or a box out of place, moves thousands).
        const bool whole = at.x == std::floor(at.x) && at.y == std::floor(at.y);
        EXPECT_LE(pixelsDifferingBy(a, b, 40), whole ? 0 : 40) << at.x << ", " << at.y;
        const auto plate = renderer.topicPlate(branch.id);
        ASSERT_TRUE(plate.has_value());
        const CanvasRect wanted = painter.topicBoxRect(face);
        EXPECT_NEAR(plate->x, wanted.x, 1e-9);
        EXPECT_NEAR(plate->y, wanted.y, 1e-9);
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
        gsk_render_node_unref(drawn);
        gsk_render_node_unref(expected);
    }
}

namespace {

/// A PNG of one colour.
std::string solidPng(double r, double g, double b, int width = 400, int height = 300) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

/// The colour of one pixel as 0…255 red, green, blue.
std::array<int, 3> pixelAt(cairo_surface_t* surface, int x, int y) {
    const unsigned char* p = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
    return {p[2], p[1], p[0]};
}

}  // namespace

TEST_F(NodeViews, CardTileShowsTheStoredPictureAndFollowsItsUpdates) {
    ThumbnailService thumbnails(dir / "support");
    TileImageLoader images{PagePictures(thumbnails)};
    int readyCalls = 0;
    images.onReady = [&] { ++readyCalls; };

    SiteNode a = site("a.test");
    const Url page = a.pages.front().url;
    Branch branch("Topic", 1, 0, 0);
    branch.siteNodes = {a};
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    frame.items = {item(CanvasNodeItem::Kind::siteNode, a.id, branch.id, {500, 400}, Point{300, 400}),
                   item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, {300, 400}, std::nullopt)};
    NodeTreeRenderer renderer(*graph, fixedContext());
    NodeDrawOptions options;
    options.images = &images;
    // The middle of the card's one tile (the body starts under the 24-point header).
    const int tileX = 500, tileY = 400 - 55 + 24 + 43;
    auto tilePixel = [&] {
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, options);
        GskRenderNode* node = gtk_snapshot_free_to_node(s);
        cairo_surface_t* surface = paint(node, 1000, 800);
        const auto rgb = pixelAt(surface, tileX, tileY);
        cairo_surface_destroy(surface);
        gsk_render_node_unref(node);
        return rgb;
    };
    // Runs the posted lookups and waits for the decoding worker to hand back.
    auto settle = [&](int readyBefore) {
        scheduler.runUntilIdle();
        while (readyCalls == readyBefore && scheduler.waitForPosted(test::kDisplayWaitSeconds)) scheduler.runUntilIdle();
        scheduler.runUntilIdle();
    };
    auto isPlaceholder = [](std::array<int, 3> c) {
        return std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8 && c[0] > 200;
    };

    // Nothing stored: the faint placeholder, and a lookup that finds nothing.
    EXPECT_TRUE(isPlaceholder(tilePixel()));
    scheduler.runUntilIdle();
    EXPECT_TRUE(isPlaceholder(tilePixel()));
    const int cardsBefore = renderer.counters().cardsDrawn;

    // A screenshot of the page is stored: the tile shows it once decoded.
    thumbnails.saveThumbnail(solidPng(0.9, 0.1, 0.1), page);
    int ready = readyCalls;
    tilePixel();  // the frame after the announcement asks for the new picture
    settle(ready);
    auto red = tilePixel();
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_GT(renderer.counters().cardsDrawn, cardsBefore) << "the card's cached render node must be replaced";

    // The live picture of the node's own view wins over the page's screenshot.
    thumbnails.saveThumbnail(solidPng(0.1, 0.1, 0.9), ThumbnailService::liveCursorKey(a.id));
    ready = readyCalls;
    EXPECT_GT(tilePixel()[0], 200) << "the shown picture stays until the new one is ready";
    settle(ready);
    auto blue = tilePixel();
    EXPECT_GT(blue[2], 200);
    EXPECT_LT(blue[0], 60);

    // An update for another page leaves this card alone: its tile is not looked up again
    // (a slow machine may still be finishing the blue picture's own lookups, which may
    // redraw the card, so the count is taken once they are done).
    const auto liveKey = ThumbnailService::liveCursorKey(a.id);
    const auto revisionNow = images.revisions().tileRevision(page, liveKey);
    thumbnails.waitForBackgroundWork();
    scheduler.runUntilIdle();
    tilePixel();
    scheduler.runUntilIdle();
    tilePixel();
    const int cardsNow = renderer.counters().cardsDrawn;
    thumbnails.saveThumbnail(solidPng(0.1, 0.9, 0.1), *Url::parse("https://other.test/"));
    thumbnails.waitForBackgroundWork();
    scheduler.runUntilIdle();
    tilePixel();
    scheduler.runUntilIdle();
    EXPECT_EQ(images.revisions().tileRevision(page, liveKey), revisionNow);
    EXPECT_EQ(renderer.counters().cardsDrawn, cardsNow);
    thumbnails.waitForBackgroundWork();
}

TEST_F(NodeViews, CardHeaderShowsTheSiteIconWhenThereIsOne) {
    NodePainter painter(fixedContext());
    CardFace f;
    f.center = {110, 90};
    f.color = RgbaColor::rgb(0.25, 0.55, 0.85);
    f.hasHost = true;
    f.domain = "example";
    // The icon disc sits 8 points in from the card's left edge, centred in the 24-point header.
    const int iconX = 110 - 70 + 8 + 8, iconY = 90 - 55 + 12;
    auto iconPixel = [&](const CardFace& face) {
        GskRenderNode* node = painter.card(face);
        cairo_surface_t* surface = paint(node, 220, 180);
        const auto rgb = pixelAt(surface, iconX, iconY);
        cairo_surface_destroy(surface);
        gsk_render_node_unref(node);
        return rgb;
    };
    const auto withInitial = iconPixel(f);
    EXPECT_GT(withInitial[1], 100) << "no icon: the initial on a white disc";

    const std::string png = solidPng(0.9, 0.1, 0.1, 32, 32);
    GBytes* bytes = g_bytes_new(png.data(), png.size());
    auto icon = std::make_shared<TileTexture>();
    icon->texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    ASSERT_NE(icon->texture, nullptr);
    icon->width = icon->height = 32;
    icon->serial = 1;
    CardFace withIcon = f;
    withIcon.favicon = icon;
    EXPECT_NE(withIcon.key(), f.key());
    const auto drawn = iconPixel(withIcon);
    EXPECT_GT(drawn[0], 200);
    EXPECT_LT(drawn[1], 60);
}

TEST_F(NodeViews, CardsMatchTheirReferencePictures) {
    const std::filesystem::path references = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests/Views/Nodes/references";
    NodePainter painter(fixedContext());
    auto card = [](double s) {
        CardFace f;
        f.center = {110, 90};
        f.s = s;
        f.zoom = s;
        f.color = RgbaColor::rgb(0.25, 0.55, 0.85);
        f.hasHost = true;
        f.domain = "example";
        f.shownCount = 1;
        f.body = CardBodyKind::mosaic;
        return f;
    };
    SiteNode one({Page(*Url::parse("https://example.com/a"), "A")});
    struct Case {
        std::string name;
        CardFace face;
    };
    std::vector<Case> cases;
    {
        CardFace f = card(1);
        f.tiles = SiteNodeCard::tiles(one, std::nullopt, 1, std::nullopt, f.body);
        cases.push_back({"card-plain", f});
    }
    {
        CardFace f = card(1);
        f.character = EffectiveCharacter{NodeCharacter::cloud, 1.0};
        f.body = CardBodyKind::singleFilled;
        f.tiles = SiteNodeCard::tiles(one, std::nullopt, 1, f.character, f.body);
        cases.push_back({"card-cloud", f});
    }
    {
        CardFace f = card(1);
        f.character = EffectiveCharacter{NodeCharacter::sketchy, 4.0 / 7};
        f.isCurrent = true;
        f.collapsedMark = true;
        f.hiddenChildren = 9;
        f.stubEdge = StubEdge::bottom;
        f.body = CardBodyKind::thumbstack;
        SiteNode many({Page(*Url::parse("https://example.com/1"), "1"), Page(*Url::parse("https://example.com/2"), "2"),
                       Page(*Url::parse("https://example.com/3"), "3")});
        for (Page& page : many.pages) page.pinnedAt = Date::now();
        f.shownCount = SiteNodeCard::shownPages(many, std::nullopt).size();
        f.tiles = SiteNodeCard::tiles(many, std::nullopt, 1, f.character, f.body);
        cases.push_back({"card-sketchy-collapsed", f});
    }
    {
        // A wavy card: its header and tile wave with its outline.
        CardFace f = card(1);
        f.character = EffectiveCharacter{NodeCharacter::wavy, 1.0};
        f.tiles = SiteNodeCard::tiles(one, std::nullopt, 1, f.character, f.body);
        cases.push_back({"card-wavy", f});
    }
    for (const Case& c : cases) {
        GskRenderNode* node = painter.card(c.face);
        cairo_surface_t* drawn = paint(node, 220, 180);
        gsk_render_node_unref(node);
        const auto file = references / (c.name + ".png");
        if (std::getenv("OMBREL_UPDATE_REFERENCES")) cairo_surface_write_to_png(drawn, file.c_str());
        if (const char* keep = std::getenv("OMBREL_SCREENSHOT_DIR"))
            cairo_surface_write_to_png(drawn, (std::string(keep) + "/" + c.name + ".png").c_str());
        cairo_surface_t* reference = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS) << "no reference " << file;
        EXPECT_LT(differingShare(drawn, reference), 0.01) << c.name;
        cairo_surface_destroy(reference);
        cairo_surface_destroy(drawn);
    }
    // A reference does not match another card.
    cairo_surface_t* plainRef = cairo_image_surface_create_from_png((references / "card-plain.png").c_str());
    cairo_surface_t* cloudRef = cairo_image_surface_create_from_png((references / "card-cloud.png").c_str());
    EXPECT_GT(differingShare(plainRef, cloudRef), 0.02);
    cairo_surface_destroy(plainRef);
    cairo_surface_destroy(cloudRef);
}

// A topic's name, a subtopic's and a card's site name, drawn on each colour of the
// default palette: the pixel of the name farthest from the colour (its ink where the
// glyphs are solid) stands out from it by at least 4.5 : 1. (White names measured 1.6
// to 2.7 : 1 on most of these colours.)
TEST_F(NodeViews, NamesOnTopicColoursStandOutFromThem) {
    NodePainter painter(fixedContext());
    const auto pixel = [](cairo_surface_t* surface, int x, int y) {
        const unsigned char* p =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
        return RgbaColor::rgb(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0);  // opaque ARGB32, little-endian
    };
    // Within `area` (a band of the fill colour holding the name), the largest contrast
    // of a pixel against the fill.
    const auto strongest = [&](cairo_surface_t* surface, const RgbaColor& fill, int x0, int y0, int x1, int y1) {
        double most = 1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                most = std::max(most, color_contrast::contrastRatio(pixel(surface, x, y), fill));
        return most;
    };
    for (const auto& fill : colors(ColorPalette::defaultPalette)) {
        SCOPED_TRACE(fill.toHex());
        TopicFace topic;
        topic.center = {110, 40};
        topic.name = "Kites and Wind";
        topic.color = fill;
        topic.minSize = {160, 36};
        GskRenderNode* node = painter.topicBox(topic);
        cairo_surface_t* drawn = paint(node, 220, 80);
        gsk_render_node_unref(node);
        EXPECT_GE(strongest(drawn, fill, 40, 28, 180, 52), 4.5) << "the topic's name";
        cairo_surface_destroy(drawn);

        SubtopicFace subtopic;
        subtopic.center = {110, 40};
        subtopic.name = "Kites and Wind";
        subtopic.color = fill;
        node = painter.subtopicBox(subtopic);
        drawn = paint(node, 220, 80);
        gsk_render_node_unref(node);
        EXPECT_GE(strongest(drawn, fill, 40, 28, 180, 52), 4.5) << "the subtopic's name";
        cairo_surface_destroy(drawn);

        CardFace card;
        card.center = {110, 90};
        card.color = fill;
        card.hasHost = true;
        card.domain = "example";
        node = painter.card(card);
        drawn = paint(node, 220, 180);
        gsk_render_node_unref(node);
        // The header band, right of the site's white disc.
        EXPECT_GE(strongest(drawn, fill, 70, 38, 160, 58), 4.5) << "the card's site name";
        cairo_surface_destroy(drawn);
    }
}

namespace {

/// The real canvas in a window, with the node layer it draws through.
class NodeMenusOnCanvas : public test::CanvasGuiTest {
protected:
    void SetUp() override { openGraph({}, {makeMap(1, "Default Map"), makeMap(2, "Work")}); }
    void show() { showCanvas(topic); }
    const Branch& branch() { return graph->branches().at(*graph->branchIndex(topic)); }

    Uuid topic;
};

}  // namespace

TEST_F(NodeMenusOnCanvas, SecondaryClickMenusListTheirItemsAndAct) {
    Branch b("Garden", 1, 0, 0.5);
    SiteNode root({Page(*Url::parse("http://127.0.0.1:8080/"), "Home")});
    SiteNode child({Page(*Url::parse("http://127.0.0.1:8080/beans"), "Beans")});
    child.parentId = root.id;
    SiteNode second({Page(*Url::parse("http://127.0.0.1:8080/peas"), "Peas")});
    second.parentId = root.id;
    Subtopic beans("Beans");
    SiteNode filed({Page(*Url::parse("http://127.0.0.1:8080/runner"), "Runner beans")});
    filed.subtopicId = beans.id;
    b.subtopics = {beans};
    b.siteNodes = {root, child, second, filed};
    topic = b.id;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(b); });
    show();
    auto& nodes = canvas->nodes();

    const auto box = *canvas->drawnRect(topic);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, box.y + 10}));
    ASSERT_TRUE(runUntil([&] { return nodes.menu().get_visible(); }));
    const std::vector<std::string> topicTitles = {"Explore From Here", "Pack Up", "—", "Share Topic...",
                                                  "Generate Topic Summary", "Organize This Topic", "—", "Pin",
                                                  "Hide Other Topics", "Merge Into...", "Move To...",
                                                  "Upgrade To Map", "Close Topic", "Character", "Branch Style", "—",
                                                  "Colour", "Colour", "Colour"};
    EXPECT_EQ(nodes.lastMenuTitles(), topicTitles);
    int organised = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        "ombrelOrganiseTopic", [&](const auto& n) {
            ++organised;
            EXPECT_EQ(n.userInfo, (nlohmann::json{{"branchId", topic.toString()}}));
        });
    EXPECT_TRUE(nodes.activateMenuItem("Organize This Topic"));
    EXPECT_EQ(organised, 1);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, box.y + 10}));
    EXPECT_TRUE(nodes.activateMenuItem("Pin"));
    EXPECT_TRUE(branch().isPinned);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, box.y + 10}));
    EXPECT_TRUE(nodes.activateMenuItem("cloud"));
    EXPECT_EQ(branch().character, NodeCharacter::cloud);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, box.y + 10}));
    EXPECT_TRUE(nodes.activateMenuItem("Colour 3"));
    EXPECT_EQ(branch().colorIndex, 2);

    // Hovering a card shows its close button; clicking it closes a card without children at once.
    nodes.setHover(child.id);
    ASSERT_TRUE(canvas->drawnRect(child.id).has_value());
    ASSERT_TRUE(canvas->state().isViewingPresent());
    ASSERT_TRUE(nodes.closeButtonRect().has_value());
    const CanvasRect button = *nodes.closeButtonRect();
    const CanvasRect leaf = *canvas->drawnRect(child.id);
    EXPECT_NEAR(button.x + button.width, leaf.x + leaf.width + 6, 1.0);  // overhangs the top-trailing corner
    EXPECT_FALSE(nodes.clickCloseButton({button.x - 20, button.y}, {0, 0}));
    EXPECT_TRUE(nodes.clickCloseButton({button.x + button.width / 2, button.y + button.height / 2}, {0, 0}));
    EXPECT_FALSE(branch().findSiteNode(child.id, true)->isLive());
    nodes.setHover(std::nullopt);
    EXPECT_FALSE(nodes.closeButtonRect());

    // The card of the root site node: it has a child, so it can be packed up.
    const auto card = *canvas->drawnRect(root.id);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::siteNode, root.id, {card.x + 10, card.y + 10}));
    EXPECT_EQ(nodes.lastMenuTitles(), (std::vector<std::string>{"Pack Up", "—", "Insert Subtopic",
                                                                "Move to Subtopic...", "—", "Start As New Topic",
                                                                "—", "Character", "—", "Close"}));
    EXPECT_TRUE(nodes.activateMenuItem("Pack Up"));
    EXPECT_TRUE(branch().siteNodes[0].isCollapsed);
    // "Close" on a node with children asks first.
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::siteNode, root.id, {card.x + 10, card.y + 10}));
    EXPECT_TRUE(nodes.activateMenuItem("Close"));
    ASSERT_TRUE(runUntil([&] { return nodes.lastMenuTitles().front() == "Remove this domain?"; }));
    EXPECT_EQ(nodes.lastMenuTitles(), (std::vector<std::string>{"Remove this domain?", "—", "Remove this only",
                                                                "Remove with all children", "—", "Cancel"}));
    EXPECT_TRUE(nodes.activateMenuItem("Cancel"));
    EXPECT_TRUE(branch().siteNodes[0].isLive());

    // The subtopic's menu; "Remove" on a subtopic holding a page asks how to remove it.
    const auto sub = canvas->drawnRect(beans.id);
    ASSERT_TRUE(sub);
    ASSERT_TRUE(nodes.openMenu(CanvasNodeItem::Kind::subtopic, beans.id, {sub->x + 5, sub->y + 5}));
    EXPECT_EQ(nodes.lastMenuTitles(), (std::vector<std::string>{"Explore From Here", "Pack Up", "—",
                                                                "Move To New Topic", "—", "Remove"}));
    EXPECT_TRUE(nodes.activateMenuItem("Remove"));
    ASSERT_TRUE(runUntil([&] { return nodes.lastMenuTitles().front() == "Remove this subtopic?"; }));
    EXPECT_EQ(nodes.lastMenuTitles(), (std::vector<std::string>{"Remove this subtopic?", "—", "Keep contents",
                                                                "Remove with contents", "—", "Cancel"}));
    EXPECT_TRUE(nodes.activateMenuItem("Keep contents"));
    EXPECT_FALSE(branch().subtopics[0].isActive());

    // A click on the box brings it forward; a click on it in a past view changes nothing.
    canvas->state().setViewingDate(Date::now());
    EXPECT_FALSE(nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, box.y + 10}));
    EXPECT_FALSE(nodes.openMenu(CanvasNodeItem::Kind::siteNode, root.id, {card.x + 10, card.y + 10}));
    const bool wasCollapsed = branch().isCollapsed;
    nodes.click(CanvasNodeItem::Kind::topicBox, topic);
    nodes.click(CanvasNodeItem::Kind::topicBox, topic);
    EXPECT_EQ(branch().isCollapsed, wasCollapsed);
}

TEST_F(NodeViews, APictureThatLeftTheMemoryIsReadFromItsFileOffTheMainThread) {
    ThumbnailService thumbnails(dir / "support");
    const Url page = *Url::parse("https://far.test/article");
    const std::string png = solidPng(0.9, 0.1, 0.1);
    thumbnails.saveThumbnail(png, page);
    thumbnails.waitForBackgroundWork();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(thumbnails.folder())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::filesystem::path file = files.front();
    // Enough later pictures push it out of the memory: only its file holds it now.
    for (std::size_t i = 0; i < ThumbnailService::kMemoryEntries; ++i)
        thumbnails.saveThumbnail(png, *Url::parse("https://other.test/" + std::to_string(i)));
    thumbnails.waitForBackgroundWork();
    // The file becomes a pipe that hands over the picture only when the test says so:
    // a read on the main thread would stall the main queue.
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false, mainStalled = false;
    bool written = false;
    std::thread writer([&] {
        {
            std::unique_lock lock(mutex);
            // Only a stalled main thread lets this wait run out.
            const auto patience = std::chrono::duration<double>(test::kDisplayWaitSeconds);
            if (!cv.wait_for(lock, patience, [&] { return go; })) mainStalled = true;
        }
        // Hands the picture to whoever reads the pipe; gives up (and the test fails)
        // when nobody comes to read it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kDisplayWaitSeconds);
        while (!written && std::chrono::steady_clock::now() < giveUp) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            written = ::write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
            ::close(fd);
        }
    });

    TileImageLoader images{PagePictures(thumbnails)};
    int ready = 0;
    images.onReady = [&] { ++ready; };
    EXPECT_EQ(images.tileImage(page, std::nullopt), nullptr) << "the frame never waits for the picture";
    scheduler.runUntilIdle();
    EXPECT_EQ(ready, 0);
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    cv.notify_all();
    while (ready == 0 && scheduler.waitForPosted(test::kDisplayWaitSeconds)) {
    }
    writer.join();
    EXPECT_FALSE(mainStalled) << "the file was read on the main thread";
    EXPECT_TRUE(written) << "the picture's file was never read";
    EXPECT_EQ(ready, 1);
    const auto shown = images.tileImage(page, std::nullopt);
    ASSERT_NE(shown, nullptr);
    EXPECT_GT(shown->width, 0);
}

TEST_F(NodeMenusOnCanvas, HoveredBoxesShowAPlusBadgeThatExploresFromThem) {
    Branch b("Garden", 1, 0, 0);
    SiteNode root({Page(*Url::parse("http://127.0.0.1:8080/"), "Garden home")});
    Subtopic beans("Beans");
    SiteNode filed({Page(*Url::parse("http://127.0.0.1:8080/runner"), "Runner beans")});
    filed.subtopicId = beans.id;
    b.subtopics = {beans};
    b.siteNodes = {root, filed};
    topic = b.id;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(b); });
    show();
    auto& nodes = canvas->nodes();
    std::vector<nlohmann::json> explored;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        notifications::triggerBeginHere, [&](const auto& n) { explored.push_back(n.userInfo); });

    // Nothing hovered: no badge.
    EXPECT_FALSE(nodes.beginBadgeRect());
    const CanvasRect plate = *nodes.renderer().topicPlate(topic);
    nodes.setBoxHover(topic, {plate.x + 5, plate.y + 5});
    ASSERT_TRUE(runUntil([&] { return nodes.beginBadgeRect().has_value(); }));
    const CanvasRect badge = *nodes.beginBadgeRect();
    EXPECT_TRUE(runUntil([&] { return !nodes.isRippleTicking(); })) << "no more frames once the badge has faded in";
    // It straddles the plate's top-trailing corner.
    EXPECT_GT(badge.x + badge.width, plate.x + plate.width);
    EXPECT_LT(badge.x, plate.x + plate.width);
    EXPECT_LT(badge.y, plate.y);
    EXPECT_GT(badge.y + badge.height, plate.y);
    EXPECT_FALSE(nodes.clickBeginBadge({badge.x - 30, badge.y + badge.height / 2}));
    EXPECT_TRUE(explored.empty());
    EXPECT_TRUE(nodes.clickBeginBadge({badge.x + badge.width / 2, badge.y + badge.height / 2}));
    ASSERT_EQ(explored.size(), 1u);
    EXPECT_EQ(explored[0], (nlohmann::json{{"branchId", topic.toString()}}));

    // The subtopic's badge explores from the subtopic.
    canvas->queue_draw();
    nodes.setBoxHover(beans.id);
    ASSERT_TRUE(runUntil([&] { return nodes.beginBadgeRect().has_value(); }));
    const CanvasRect small = *nodes.beginBadgeRect();
    EXPECT_LT(small.width, badge.width + 1e-9);
    EXPECT_TRUE(nodes.clickBeginBadge({small.x + small.width / 2, small.y + small.height / 2}));
    ASSERT_EQ(explored.size(), 2u);
    EXPECT_EQ(explored[1], (nlohmann::json{{"branchId", topic.toString()}, {"subtopicId", beans.id.toString()}}));

    // In a past view no badge shows and nothing can be clicked.
    canvas->state().setViewingDate(Date::now());
    EXPECT_FALSE(nodes.beginBadgeRect());
    EXPECT_FALSE(nodes.clickBeginBadge({small.x + small.width / 2, small.y + small.height / 2}));
    EXPECT_EQ(explored.size(), 2u);
}

TEST_F(NodeMenusOnCanvas, ACardPlayingSoundRipplesOnFramesOnlyWhileItPlays) {
    AudioPlaybackService audio;
    AudioPlaybackService::setSharedForTesting(&audio);
    struct Unset {
        ~Unset() { AudioPlaybackService::setSharedForTesting(nullptr); }
    } unset;
    Branch b("Radio", 1, 0, 0);
    SiteNode station({Page(*Url::parse("http://127.0.0.1:8080/live"), "Live")});
    b.siteNodes = {station};
    topic = b.id;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(b); });
    show();
    auto& nodes = canvas->nodes();
    ASSERT_TRUE(runUntil([&] { return canvas->drawnRect(station.id).has_value(); }));
    EXPECT_FALSE(nodes.isRippleTicking());

    const Uuid view = Uuid::random();
    audio.observeWebView(view, station.id);
    audio.applyEngineReport(view, true);
    EXPECT_TRUE(runUntil([&] { return nodes.isRippleTicking() && nodes.ripples().isPlaying(station.id); }));

    audio.applyEngineReport(view, false);
    EXPECT_TRUE(runUntil([&] { return !nodes.isRippleTicking(); })) << "no frames once the sound stops";
    EXPECT_FALSE(nodes.ripples().isPlaying(station.id));
}

namespace {


/// The Cairo nodes under a render node, and the largest side of any of them.
void cairoPieces(GskRenderNode* node, int& count, double& largest) {
    if (gsk_render_node_get_node_type(node) == GSK_CAIRO_NODE) {
        graphene_rect_t b;
        gsk_render_node_get_bounds(node, &b);
        ++count;
        largest = std::max({largest, static_cast<double>(b.size.width), static_cast<double>(b.size.height)});
    } else if (gsk_render_node_get_node_type(node) == GSK_CONTAINER_NODE) {
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
            cairoPieces(gsk_container_node_get_child(node, i), count, largest);
    }
}

}  // namespace

TEST_F(NodeViews, ALongRibbonIsDrawnInPiecesThatShowTheSamePixels) {
    // Each ribbon drawn whole and cut into pieces of 64 points: the same picture, the
    // pieces no larger than 64 points and only along the ribbon (not every square of
    // its bounds).
    struct Case {
        const char* what;
        RibbonSpec shape;
        int mostPieces;
    };
    const Case cases[] = {
        {"a diagonal connector", {{20, 20}, {1180, 880}, 4, 3, 11, false, 1.33, std::nullopt}, 60},
        {"a level connector", {{10, 450}, {1190, 452}, 4, 3, 12, false, 1.33, std::nullopt}, 30},
        {"a steep trunk", {{600, 880}, {560, 10}, 30, 20, 13, true, 1.33, std::nullopt}, 30},
        {"a wide trunk that fills whole squares", {{40, 200}, {1160, 700}, 260, 200, 14, true, 2.0, std::nullopt}, 200},
        {"a stripy connector", {{30, 860}, {1150, 40}, 12, 9, 15, false, 1.33, BranchStyle::stripy}, 60},
        {"a dotty connector", {{1150, 60}, {60, 820}, 12, 9, 18, false, 1.33, BranchStyle::dotty}, 60},
        {"a furry connector", {{60, 60}, {1150, 700}, 12, 9, 19, false, 1.33, BranchStyle::furry}, 60},
        {"a crinkled connector", {{100, 100}, {1100, 800}, 10, 8, 16, false, 1.33, BranchStyle::crinkle}, 60},
        {"a short connector stays one node", {{300, 300}, {340, 330}, 4, 3, 17, false, 1.33, std::nullopt}, 1},
    };
    NodePainter painter(fixedContext());
    const RgbaColor colour = RgbaColor::rgb(0.2, 0.5, 0.9);
    GskRenderNode* nothing = gsk_container_node_new(nullptr, 0);
    for (const Case& c : cases) {
        painter.setRibbonPiece(100000);
        GskRenderNode* whole = painter.ribbon(c.shape, colour, 0.9);
        painter.setRibbonPiece(64);
        GskRenderNode* pieces = painter.ribbon(c.shape, colour, 0.9);
        ASSERT_TRUE(whole && pieces) << c.what;
        int count = 0;
        double largest = 0;
        cairoPieces(pieces, count, largest);
        EXPECT_GE(count, 1) << c.what;
        EXPECT_LE(count, c.mostPieces) << c.what;
        EXPECT_LE(largest, 64.0) << c.what;
        cairo_surface_t* a = paint(whole, 1200, 900);
        cairo_surface_t* b = paint(pieces, 1200, 900);
        // Cutting moves the rasteriser's rounding where an edge crosses a cut or is cut
        // short, by less than its sixteenth of a pixel row: pixels along the edges by a
        // few levels. A missing piece would leave whole pixels of the ribbon out.
        cairo_surface_t* blank = paint(nothing, 1200, 900);
        const long shown = pixelsDifferingBy(a, blank, 2);
        EXPECT_GT(shown, 200) << c.what;
        EXPECT_EQ(pixelsDifferingBy(a, b, 16), 0) << c.what;
        EXPECT_LE(pixelsDifferingBy(a, b, 2), shown / 10) << c.what;
        cairo_surface_destroy(blank);
        cairo_surface_destroy(a);
        cairo_surface_destroy(b);
        gsk_render_node_unref(whole);
        gsk_render_node_unref(pieces);
    }
    gsk_render_node_unref(nothing);
}

namespace {

/// How far the lowest row of the open node menu reaches past the menu's visible
/// area, in pixels (0 when every row shows). Rows are the leaves of the popover's tree.
double nodeMenuOverhang(Gtk::PopoverMenu& menu) {
    Gtk::Widget* viewport = nullptr;
    std::function<void(Gtk::Widget&)> findScroller = [&](Gtk::Widget& widget) {
        if (!widget.get_mapped()) return;  // the submenus' pages
        if (!viewport && dynamic_cast<Gtk::ScrolledWindow*>(&widget)) viewport = &widget;
        for (auto* child = widget.get_first_child(); child && !viewport; child = child->get_next_sibling())
            findScroller(*child);
    };
    findScroller(menu);
    Gtk::Widget& frame = viewport ? *viewport : static_cast<Gtk::Widget&>(menu);
    double lowest = 0;
    std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
        if (!widget.get_mapped()) return;
        if (!widget.get_first_child() && widget.get_height() > 0) {
            double x = 0, y = 0;
            if (widget.translate_coordinates(frame, 0, widget.get_height(), x, y)) lowest = std::max(lowest, y);
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) visit(*child);
    };
    visit(menu);
    return std::max(0.0, lowest - frame.get_height());
}

}  // namespace

// Every node menu opens at its full height: its last row (the topic's colours, the
// card's "Close", the subtopic's "Remove", the question's "Cancel") shows.
TEST_F(NodeMenusOnCanvas, MenusOpenWithTheirLastRowOnScreen) {
    Branch b("Garden", 1, 0, 0.5);
    SiteNode root({Page(*Url::parse("http://127.0.0.1:8080/"), "Home")});
    SiteNode child({Page(*Url::parse("http://127.0.0.1:8080/beans"), "Beans")});
    child.parentId = root.id;
    Subtopic beans("Beans");
    SiteNode filed({Page(*Url::parse("http://127.0.0.1:8080/runner"), "Runner beans")});
    filed.subtopicId = beans.id;
    b.subtopics = {beans};
    b.siteNodes = {root, child, filed};
    topic = b.id;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(b); });
    show();
    auto& nodes = canvas->nodes();
    const auto box = *canvas->drawnRect(topic);
    const auto card = *canvas->drawnRect(root.id);
    const auto sub = *canvas->drawnRect(beans.id);
    // Menus open from the window's top: the screen has room for all of each.
    constexpr double kTop = 10;

    struct Case {
        const char* name;
        std::function<bool()> open;
        const char* question;  // an item that asks first, or none
        std::string lastTitle;
    } cases[] = {
        {"topic", [&] { return nodes.openMenu(CanvasNodeItem::Kind::topicBox, topic, {box.x + 10, kTop}); },
         nullptr, "Colour"},
        {"card", [&] { return nodes.openMenu(CanvasNodeItem::Kind::siteNode, root.id, {card.x + 10, kTop}); },
         nullptr, "Close"},
        {"subtopic", [&] { return nodes.openMenu(CanvasNodeItem::Kind::subtopic, beans.id, {sub.x + 5, kTop}); },
         nullptr, "Remove"},
        {"removal question", [&] { return nodes.openMenu(CanvasNodeItem::Kind::siteNode, root.id, {card.x + 10, kTop}); },
         "Close", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.open());
        if (c.question) {
            ASSERT_TRUE(runUntil([&] { return nodes.menu().get_visible(); }, 5));
            ASSERT_TRUE(nodes.activateMenuItem(c.question));
            ASSERT_TRUE(runUntil([&] { return nodes.lastMenuTitles().back() == c.lastTitle; }, 5));
        }
        ASSERT_EQ(nodes.lastMenuTitles().back(), c.lastTitle);
        ASSERT_TRUE(runUntil([&] { return nodes.menu().get_visible() && nodes.menu().get_height() > 0; }, 5));
        // Once laid out, the lowest row lies inside the menu.
        EXPECT_TRUE(runUntil([&] { return nodeMenuOverhang(nodes.menu()) < 1.0; }, 5))
            << "the last row is cut off by " << nodeMenuOverhang(nodes.menu()) << " px";
        nodes.menu().popdown();
        ASSERT_TRUE(runUntil([&] { return !nodes.menu().get_visible(); }, 5));
        if (c.question) nodes.actions().pruneTargetPageId.reset();
    }
}

// A picture keeps only the parts of the image that hold ink: whole cells of 32 pixels,
// joined along rows and down columns, reaching every edge of the image.
TEST(NodePictures, APictureKeepsThePartsOfItsImageThatHoldInk) {
    struct Case {
        const char* what;
        int width, height;
        std::function<void(cairo_t*)> ink;
        std::vector<cairo_rectangle_int_t> parts;
    };
    const auto fill = [](double x, double y, double w, double h) {
        return [=](cairo_t* cr) {
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
    };
    const Case cases[] = {
        {"an image inked whole, not a multiple of the cell", 154, 124, fill(0, 0, 154, 124), {{0, 0, 154, 124}}},
        {"an empty image", 100, 70, [](cairo_t*) {}, {}},
        {"ink in the last, narrower column only", 70, 40, fill(66, 10, 2, 2), {{64, 0, 6, 32}}},
        {"ink in the last, shorter row only", 40, 70, fill(5, 68, 1, 1), {{0, 64, 32, 6}}},
        {"two blobs apart on one row", 160, 32, [](cairo_t* cr) {
             cairo_rectangle(cr, 2, 2, 4, 4);
             cairo_rectangle(cr, 130, 2, 4, 4);
             cairo_fill(cr);
         }, {{0, 0, 32, 32}, {128, 0, 32, 32}}},
        {"a column of ink joined down the rows", 96, 96, fill(40, 0, 8, 96), {{32, 0, 32, 96}}},
    };
    // (A part's side is bounded too: below.)
    for (const Case& c : cases) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 1);
        c.ink(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        const auto parts = node_raster::inkedParts(image, node_raster::Picture::kCellSide);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.what;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].x, c.parts[i].x) << c.what;
            EXPECT_EQ(parts[i].y, c.parts[i].y) << c.what;
            EXPECT_EQ(parts[i].width, c.parts[i].width) << c.what;
            EXPECT_EQ(parts[i].height, c.parts[i].height) << c.what;
        }
        cairo_surface_destroy(image);
    }
    // Inked whole and bounded to 64 pixels a side: parts of at most 64 × 64 that cover it.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 150, 100);
    cairo_t* cr = cairo_create(image);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    long covered = 0;
    for (const cairo_rectangle_int_t& r : node_raster::inkedParts(image, node_raster::Picture::kCellSide, 64)) {
        EXPECT_LE(r.width, 64);
        EXPECT_LE(r.height, 64);
        covered += static_cast<long>(r.width) * r.height;
    }
    EXPECT_EQ(covered, 150L * 100);
    cairo_surface_destroy(image);
}

// Drawn as pictures (the Cairo renderer's way), each frame shows what the same frame drawn
// with vectors shows, but for the pieces put on whole pixels; what the renderer keeps from
// the frames before draws what a fresh one draws; and a pan makes no picture.
TEST_F(NodeViews, PicturesDrawWhatTheVectorsDraw) {
    SiteNode a = site("a.test"), d = site("d.test");
    SiteNode b = site("b.test", a.id);
    Branch branch("Topic", 1, 0, 0);
    branch.siteNodes = {a, b, d};
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });

    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    Point box{500, 300}, dAt{300, 500};
    Size shift{};
    double fade = 1;
    auto build = [&] {
        frame.items = {item(CanvasNodeItem::Kind::siteNode, a.id, branch.id, {700, 200}, box),
                       item(CanvasNodeItem::Kind::siteNode, b.id, branch.id, {900, 100}, Point{700, 200}),
                       item(CanvasNodeItem::Kind::siteNode, d.id, branch.id, dAt, box),
                       item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, box, std::nullopt)};
        for (CanvasNodeItem& i : frame.items) {
            i.center = {i.center.x + shift.width, i.center.y + shift.height};
            if (i.parentCenter)
                i.parentCenter = Point{i.parentCenter->x + shift.width, i.parentCenter->y + shift.height};
            i.opacity = fade;
        }
    };
    auto picture = [&](NodeTreeRenderer& renderer, double rasterScale) {
        NodeDrawOptions options;
        options.rasterScale = rasterScale;
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, options);
        GskRenderNode* node = gtk_snapshot_free_to_node(s);
        cairo_surface_t* surface = paint(node, 1000, 800);
        gsk_render_node_unref(node);
        return surface;
    };
    NodeTreeRenderer kept(*graph, fixedContext());
    build();
    cairo_surface_destroy(picture(kept, 1));
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool makesPictures;
    };
    const Change changes[] = {
        {"nothing", [] {}, false},
        {"a node moves", [&] { dAt = {320, 540}; }, true},  // its connector's shape changed
        {"the view pans", [&] { frame.containerOffset = {-37.5, 21.25}; }, false},
        {"the view pans further", [&] { frame.containerOffset = {-80, 44}; }, false},
        // Its trunk, from the map's centre, changes its shape: its cards are moved.
        {"the whole topic moves by whole points", [&] { shift = {-40, 24}; }, true},
        {"the whole topic moves by a fraction of a point", [&] { shift = {-41.75, 23.5}; }, true},
        {"the topic fades", [&] { fade = 0.6; }, true},
        {"the faded topic moves", [&] { shift = {12, -7}; }, true},  // its picture's parts moved within it
        {"nothing again", [] {}, false},
        {"the topic is fresh again", [&] { fade = 1; }, true},
    };
    for (const Change& change : changes) {
        change.apply();
        build();
        const int madeBefore = kept.counters().rastersMade, cardsBefore = kept.counters().cardsDrawn;
        cairo_surface_t* reused = picture(kept, 1);
        NodeTreeRenderer freshPictures(*graph, fixedContext()), freshVectors(*graph, fixedContext());
        cairo_surface_t* first = picture(freshPictures, 1);
        cairo_surface_t* vectors = picture(freshVectors, 0);
        EXPECT_EQ(differingShare(reused, first), 0.0) << change.what;
        // Pieces put on whole pixels move edges by at most half a pixel.
        EXPECT_LT(differingShare(reused, vectors), 0.01) << change.what;
        EXPECT_EQ(kept.counters().rastersMade > madeBefore, change.makesPictures) << change.what;
        if (std::string(change.what).find("moves by") != std::string::npos) {
            EXPECT_EQ(kept.counters().cardsDrawn, cardsBefore) << change.what;
        }
        cairo_surface_destroy(reused);
        cairo_surface_destroy(first);
        cairo_surface_destroy(vectors);
    }
}

// A zoom or pan that brings many new cards into the frame's margin (off screen) does not
// draw all their pictures in one frame: each frame draws a few, asks for the next, and a
// card on screen is drawn at once.
TEST_F(NodeViews, CardsOffScreenGetTheirPicturesOverLaterFrames) {
    constexpr int kCards = 20;
    Branch branch("Topic", 1, 0, 0);
    for (int i = 0; i < kCards; ++i) branch.siteNodes.push_back(site("s" + std::to_string(i) + ".test"));
    SiteNode onScreen = site("on-screen.test");
    branch.siteNodes.push_back(onScreen);
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    const Point box{500, 300};
    // The cards below the window, the last one on it; the topic was drawn before.
    frame.items.push_back(item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, box, std::nullopt));
    NodeTreeRenderer renderer(*graph, fixedContext());
    NodeDrawOptions options;
    options.rasterScale = 1;
    auto draw = [&] {
        GtkSnapshot* s = gtk_snapshot_new();
        renderer.draw(s, frame, options);
        gsk_render_node_unref(gtk_snapshot_free_to_node(s));
    };
    draw();
    for (int i = 0; i < kCards; ++i)
        frame.items.push_back(item(CanvasNodeItem::Kind::siteNode, branch.siteNodes[static_cast<std::size_t>(i)].id,
                                   branch.id, {60.0 + 45 * i, 1200.0 + 10 * i}, box));
    frame.items.push_back(item(CanvasNodeItem::Kind::siteNode, onScreen.id, branch.id, {500, 600}, box));
    const int cardsBefore = renderer.counters().cardsDrawn;
    draw();
    const int firstFrame = renderer.counters().cardsDrawn - cardsBefore;
    EXPECT_TRUE(renderer.wantsAnotherFrame());
    EXPECT_LT(firstFrame, kCards + 1);
    EXPECT_GE(firstFrame, 1);  // the card on screen at least
    int frames = 1;
    while (renderer.wantsAnotherFrame() && frames < 50) {
        draw();
        ++frames;
    }
    EXPECT_FALSE(renderer.wantsAnotherFrame());
    EXPECT_EQ(renderer.counters().cardsDrawn - cardsBefore, kCards + 1);
    EXPECT_GT(frames, 2);
}

// A card that leaves the frame (a pan or a zoom takes it off) and comes back a moment
// later is copied from the picture it had; one gone for long is let go.
TEST_F(NodeViews, APictureOfACardThatLeftTheFrameServesItsReturn) {
    SiteNode a = site("a.test"), b = site("b.test");
    Branch branch("Topic", 1, 0, 0);
    branch.siteNodes = {a, b};
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.beginCenter = {500, 400};
    const Point box{500, 300};
    const std::vector<CanvasNodeItem> both = {
        item(CanvasNodeItem::Kind::siteNode, a.id, branch.id, {700, 200}, box),
        item(CanvasNodeItem::Kind::siteNode, b.id, branch.id, {300, 500}, box),
        item(CanvasNodeItem::Kind::topicBox, branch.id, branch.id, box, std::nullopt)};
    std::vector<CanvasNodeItem> withoutB = both;
    withoutB.erase(withoutB.begin() + 1);
    NodeTreeRenderer renderer(*graph, fixedContext());
    NodeDrawOptions options;
    options.rasterScale = 1;
    auto draw = [&](const std::vector<CanvasNodeItem>& items, int frames) {
        frame.items = items;
        for (int i = 0; i < frames; ++i) {
            GtkSnapshot* s = gtk_snapshot_new();
            renderer.draw(s, frame, options);
            gsk_render_node_unref(gtk_snapshot_free_to_node(s));
        }
    };
    draw(both, 1);
    const int cards = renderer.counters().cardsDrawn, pictures = renderer.counters().rastersMade;
    draw(withoutB, 10);
    draw(both, 1);
    EXPECT_EQ(renderer.counters().cardsDrawn, cards);
    EXPECT_EQ(renderer.counters().rastersMade, pictures);
    const std::size_t kept = renderer.cachedNodes();
    draw(withoutB, 400);
    EXPECT_LT(renderer.cachedNodes(), kept);
    draw(both, 1);
    EXPECT_EQ(renderer.counters().cardsDrawn, cards + 1);
}
