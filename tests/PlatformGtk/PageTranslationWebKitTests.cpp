// Page translation on real WebKitGTK views: the real WebAssembly engine loading in the
// hidden web view, and the whole road of a translation (detection, the offer, the model
// store, the engine host and its scheme, the page scripts, the sticky choice) with a
// stand-in engine page that speaks the same bridge and returns each string reversed.

#include "PlatformGtk/WebViewGuiFixture.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/Task.h"
#include "Services/Translation/BergamotTranslationService.h"
#include "Services/Translation/ModelStore.h"
#include "Services/Translation/TranslationCache.h"
#include "Services/Translation/TranslationService.h"
#include "Services/Translation/TranslatorHost.h"
#include "ViewModels/Translation/PageTranslationDriver.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using namespace ombrel::translation;

// Speaks the translator bridge: ready at once, models "loaded" once their files can
// be fetched through the scheme, each string reversed. A string holding "langsam" is
// never answered (an engine still busy with the page being left).
constexpr const char* kStandInEngine = R"HTML(<!doctype html><meta charset="utf-8"><script>
function post(m) { window.webkit.messageHandlers.translatorBridge.postMessage(m); }
window.__ombrelLoadModels = async function(modelsText) {
  try {
    for (const files of JSON.parse(modelsText).models) {
      const r = await fetch('../models/' + files.pair + '/' + files.model);
      if (!r.ok) throw new Error('model file ' + r.status);
    }
    post({type: 'modelsLoaded'});
  } catch (e) { post({type: 'error', message: String(e.message)}); }
};
window.__ombrelTranslate = function(requestId, textsText) {
  const texts = JSON.parse(textsText);
  if (texts.some(t => t.includes('langsam'))) return;
  post({type: 'result', requestId: requestId, texts: texts.map(t => Array.from(t).reverse().join(''))});
};
post({type: 'ready'});
</script>)HTML";

std::string reversed(const std::string& text) {
    // The fixture's strings are ASCII.
    return std::string(text.rbegin(), text.rend());
}

// Builds a page whose layout the tests depend on: #first opens the document but sits 2500px down,
// the heading and #para are near the top, and #below comes after a 3000px spacer. #para mixes a
// number, a link and loose text, which makes three text nodes. The heading and extra go in
// unescaped, so they must be valid HTML.
std::string germanPage(const std::string& heading, const std::string& extra = "") {
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Seite</title></head><body>"
           "<p id=\"first\" style=\"position: absolute; top: 2500px\">Zuerst im Dokument aber weit unten</p>"
           "<h1 id=\"heading\">" + heading + "</h1>"
           "<p id=\"para\">12 <a href=\"/b\">hier</a> Guten Morgen</p>"
           "<button id=\"close\" title=\"Fenster schliessen\">X</button>"
           "<p id=\"extra\">" + extra + "</p>"
           "<div style=\"height: 3000px\"></div><p id=\"below\">Ganz unten steht das Ende</p>"
           "</body></html>";
}

// Wires the driver, the translation service, the model store and a web view to one local server,
// which plays both the site being read and the model service. Tests steer it through the driver
// and judge the result by the page's DOM, the dispatched strings and the request count.
class PageTranslationTest : public WebViewGuiTest {
protected:
    // The order matters: the server must exist before the store's endpoints can be formed from its
    // address, the store before the service that refers to it, and the view and service before the
    // driver that reaches them through its callbacks.
    void SetUp() override {
        WebViewGuiTest::SetUp();
        engineFolder = dir / "engine";
        fs::create_directories(engineFolder);
        platform::writeFileAtomically(engineFolder / "translator.html", kStandInEngine);
        model = "MODEL";
        vocab = "VOCAB";
        lex = "LEX";
        server = std::make_unique<LocalHttpServer>([this](const LocalHttpServer::Request& request) {
            LocalHttpServer::Response response;
            const auto& t = request.target;
            // Counts requests for the catalogue, the service root and the model files, and leaves
            // page loads out. The rfind call with position 0 is a prefix test, so a request for an
            // unknown file under /files/ is counted even though it gets a 404.
            if (t == "/records" || t == "/v1/" || t.rfind("/files/", 0) == 0) ++serviceRequests;
            if (t == "/records") {
                response.headers = {{"Content-Type", "application/json"}};
                response.body = records();
            } else if (t == "/v1/") {
                // The catalogue gives each file's location as a bare name. Joined to this base,
                // "model.deen.bin" becomes /files/model.deen.bin, the route answered below, so the
                // trailing slash has to stay.
                response.body = nlohmann::json{{"capabilities", {{"attachments", {{"base_url", server->url("/files/")}}}}}}.dump();
            } else if (t == "/files/model.deen.bin") {
                response.body = model;
            } else if (t == "/files/vocab.deen.spm") {
                response.body = vocab;
            } else if (t == "/files/lex.deen.bin") {
                response.body = lex;
            } else if (t == "/a") {
                response.body = germanPage("Willkommen auf der Seite");
            } else if (t == "/b") {
                response.body = germanPage("Noch eine Seite");
            } else if (t == "/slow") {
                response.body = germanPage("Diese Seite ist langsam");
            } else if (t == "/fr") {
                // The catalogue lists no French pair, so this page can be detected and offered but
                // not translated.
                response.body = "<!doctype html><html lang=\"fr\"><body><p id=\"para\">Bonjour tout le monde</p></body></html>";
            } else {
                response.status = 404;
            }
            return response;
        });
        ModelStore::Options options;
        options.baseDirectory = dir / "Translations";
        options.endpoints = {*Url::parse(server->url("/records")), *Url::parse(server->url("/v1/"))};
        // The store gets a pointer to the fixture's client, which is declared before the store and
        // so is destroyed after it.
        options.client = &client;
        options.addressRule.allowLoopbackHttpForTesting = true;
        store = std::make_unique<ModelStore>(std::move(options));
        session = webPlatform->ephemeralDataStore();
        // The factory reads engineFolder, webPlatform and session through the fixture when the
        // service calls it, not here, so they must stay valid as long as the service can make a
        // host. The models folder is passed in by the service.
        bergamot = std::make_unique<BergamotTranslationService>(*store, [this](const fs::path& models) {
            TranslatorHost::Options options;
            options.modelsDirectory = models;
            options.engineDirectory = engineFolder;
            options.platform = webPlatform.get();
            options.dataStore = session;
            return std::make_unique<TranslatorHost>(std::move(options));
        });
        BergamotTranslationService::setShared(bergamot.get());
        view = makeView();
        PageTranslationDriver::Environment environment;
        // Reads the view member on each call, so a view replaced by a test would be picked up, and
        // after view.reset() the callback would return null.
        environment.shownWebView = [this] { return platform::WebViewPtr(view); };
        environment.service = &languages;
        environment.cache = &cache;
        // Bergamot's translator, recording the order in which strings are sent.
        auto& translator = environment.translator;
        translator.canTranslate = [this](std::string from, std::string to) { return bergamot->canTranslate(from, to); };
        translator.translate = [this](std::vector<std::string> texts, std::string from, std::string to,
                                      PageTranslationDriver::Progress progress, platform::CancellationToken token) {
            // The strings are copied before the call below moves the vector away; recording
            // afterwards could find it empty. They are noted when sent, so a batch that is never
            // answered appears here too.
            dispatched.insert(dispatched.end(), texts.begin(), texts.end());
            return bergamot->translate(std::move(texts), std::move(from), std::move(to), std::move(progress), token);
        };
        driver = std::make_unique<PageTranslationDriver>(std::move(environment));
    }

    void TearDown() override {
        // Takes things down from user to used: the driver's callbacks reach the view and the
        // service, and the service refers to the store.
        driver.reset();
        view.reset();
        // The shared pointer is a raw one to this fixture's service, so it is cleared before the
        // service is destroyed.
        BergamotTranslationService::setShared(nullptr);
        bergamot.reset();
        store.reset();
        session.reset();
        WebViewGuiTest::TearDown();
    }

    // Builds the catalogue from the current file contents, so hash and size agree with what the
    // /files/ routes send: "MODEL" is listed with size 5 and "LEX" with size 3. A test that
    // changes one of the strings gets a matching record on the next request.
    std::string records() const {
        nlohmann::json rows = nlohmann::json::array();
        // Each tuple deduces to two C strings and a pointer to a const string. The three types
        // must be identical for the braced list to be iterated, and the pointers avoid copying the
        // contents.
        for (const auto& [name, type, body] : {std::tuple{"model.deen.bin", "model", &model},
                                               std::tuple{"vocab.deen.spm", "vocab", &vocab},
                                               std::tuple{"lex.deen.bin", "lex", &lex}})
            rows.push_back({{"name", name},
                            {"fileType", type},
                            {"fromLang", "de"},
                            {"toLang", "en"},
                            {"version", "1.0"},
                            {"attachment", {{"location", name}, {"hash", crypto::sha256Hex(*body)}, {"size", body->size()}}}});
        return nlohmann::json{{"data", rows}}.dump();
    }

    // Returns the text of the element and its descendants joined together, so links inside a
    // paragraph are included. The id is pasted into the script unescaped and must not contain a
    // quote.
    std::string text(const std::string& id) {
        const auto value = evaluate(*view, "document.getElementById('" + id + "').textContent");
        return value.is_string() ? value.get<std::string>() : value.dump();
    }
    std::string attribute(const std::string& id, const std::string& name) {
        const auto value = evaluate(*view, "document.getElementById('" + id + "').getAttribute('" + name + "')");
        // A missing attribute comes back as JSON null and is returned as the text "null", so a
        // failed comparison shows it instead of get() throwing.
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    // Has the driver follow the view before the load starts. Once that is done, tests can load
    // further pages with loadAndWait alone.
    bool open(const std::string& path) {
        driver->follow();
        return loadAndWait(*view, server->url(path));
    }

    fs::path engineFolder;
    std::string model, vocab, lex;
    std::unique_ptr<LocalHttpServer> server;
    platform::HttpClient client{"OmbrelTests/1"};
    std::unique_ptr<ModelStore> store;
    std::unique_ptr<BergamotTranslationService> bergamot;
    std::shared_ptr<platform::WebsiteDataStore> session;
    // The callback names English as the sole language, which makes the German and French pages
    // foreign and English the target.
    TranslationService languages{{{}, [] { return std::vector<std::string>{"en"}; }}};
    TranslationCache cache;
    std::shared_ptr<platform::gtk::DownloadableWebView> view;
    std::unique_ptr<PageTranslationDriver> driver;
    // Grows across every translation in a test and is not cleared, so front() is the first string
    // of the first one.
    std::vector<std::string> dispatched;
    // Atomic because the server's handler adds to it while the test reads it.
    std::atomic<int> serviceRequests{0};
};

TEST_F(PageTranslationTest, TranslatesAGermanPageRestoresItAndFollowsTheSite) {
    ASSERT_TRUE(open("/a"));
    ASSERT_TRUE(runUntil([&] { return driver->translationOffered.get(); }));
    EXPECT_EQ(driver->detectedLanguage.get(), "de");

    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return text("heading") == reversed("Willkommen auf der Seite"); }));
    // The heading can change before the rest of the page is finished. The checks below cover the
    // whole page, so they wait for the driver to report the end.
    ASSERT_TRUE(runUntil([&] { return driver->isTranslated.get() && !driver->isTranslating.get(); }));
    // The loose text is sent without its leading space, so the expected paragraph reads "12
    // reihnegroM netuG".
    EXPECT_EQ(text("para"), "12 " + reversed("hier") + reversed("Guten Morgen")) << "the number's node keeps its text";
    EXPECT_EQ(text("close"), "X") << "a button whose title was translated keeps its own text";
    EXPECT_EQ(attribute("close", "title"), reversed("Fenster schliessen"));
    // This paragraph lies beyond the spacer and the test never scrolls, so text out of view must
    // be translated as well.
    EXPECT_EQ(text("below"), reversed("Ganz unten steht das Ende"));
    EXPECT_TRUE(fs::exists(dir / "Translations" / "models" / "deen" / "model.deen.bin")) << "the pair's models were installed";
    // The text in view goes first; the text far below, first in the document, after it.
    ASSERT_FALSE(dispatched.empty());
    EXPECT_EQ(dispatched.front(), "Willkommen auf der Seite");
    const auto farBelow = std::find(dispatched.begin(), dispatched.end(), "Zuerst im Dokument aber weit unten");
    const auto inView = std::find(dispatched.begin(), dispatched.end(), "Guten Morgen");
    // Without this check a missing string would leave farBelow at end(), and the comparison below
    // would pass for the wrong reason. If "Guten Morgen" were missing instead, inView would be at
    // end() and the comparison would fail.
    ASSERT_NE(farBelow, dispatched.end());
    EXPECT_LT(inView - dispatched.begin(), farBelow - dispatched.begin());
    EXPECT_EQ(text("first"), reversed("Zuerst im Dokument aber weit unten"));

    // Back to the original, and the site is no longer translated by itself.
    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return text("heading") == "Willkommen auf der Seite"; }));
    EXPECT_EQ(text("close"), "X");
    EXPECT_EQ(attribute("close", "title"), "Fenster schliessen");
    EXPECT_FALSE(driver->isTranslated.get());
    EXPECT_FALSE(driver->stickyDomain());

    // Translated again, the next page of the site is translated without a click.
    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return driver->isTranslated.get() && !driver->isTranslating.get(); }));
    // No toggle follows this load, so a reversed heading can only come from the choice remembered
    // for the site.
    ASSERT_TRUE(loadAndWait(*view, server->url("/b")));
    ASSERT_TRUE(runUntil([&] { return text("heading") == reversed("Noch eine Seite"); }));
    EXPECT_TRUE(driver->isTranslated.get());
}

// Pages in other languages are offered translation on their language alone: the model
// service hears nothing of what the user reads until a translation is asked for.
TEST_F(PageTranslationTest, NothingIsAskedOfTheModelServiceUntilTheUserAsks) {
    ASSERT_TRUE(open("/fr"));
    ASSERT_TRUE(runUntil([&] { return driver->translationOffered.get(); }));
    // A second page offered as well: an ask made at the first offer has long been answered.
    ASSERT_TRUE(open("/a"));
    // The offer may still be standing from the French page, so the wait is for the language to
    // change to "de", which shows that the second page has been examined.
    ASSERT_TRUE(runUntil([&] { return driver->detectedLanguage.get() == std::optional<std::string>("de"); }));
    EXPECT_TRUE(driver->translationOffered.get());
    EXPECT_EQ(serviceRequests.load(), 0) << "the model service was asked before the user asked for a translation";

    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return driver->isTranslated.get() && !driver->isTranslating.get(); }));
    EXPECT_GT(serviceRequests.load(), 0);
}

// The first translation makes the site sticky, so /slow and then /b start translating without a
// click.
TEST_F(PageTranslationTest, LeavingAPageCancelsItsTranslationSoTheNextIsNotRefused) {
    ASSERT_TRUE(open("/a"));
    ASSERT_TRUE(runUntil([&] { return driver->translationOffered.get(); }));
    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return driver->isTranslated.get() && !driver->isTranslating.get(); }));

    // This page's engine call never comes back; the user moves on meanwhile.
    ASSERT_TRUE(loadAndWait(*view, server->url("/slow")));
    // Leaving before the engine call has begun would test nothing. The previous run has already
    // finished, so a busy service here means the call for /slow.
    ASSERT_TRUE(runUntil([&] { return bergamot->isTranslating(); }));
    ASSERT_TRUE(loadAndWait(*view, server->url("/b")));
    ASSERT_TRUE(runUntil([&] { return text("heading") == reversed("Noch eine Seite"); }))
        << "the next page's translation was refused while the old call ran";
}

TEST_F(PageTranslationTest, APairWithoutATranslatorIsToldAndLeavesThePageAlone) {
    std::optional<std::string> notice;
    // Connected before the page is opened so that no notice is missed. The signal may also carry
    // an empty value, hence the wait for has_value().
    driver->failureNotice.changed().connect([&](const std::optional<std::string>& n) { notice = n; });
    ASSERT_TRUE(open("/fr"));
    ASSERT_TRUE(runUntil([&] { return driver->translationOffered.get(); }));
    driver->toggleTranslation();
    ASSERT_TRUE(runUntil([&] { return notice.has_value(); }));
    EXPECT_EQ(*notice, "Translation for French → English isn't available");
    EXPECT_FALSE(driver->isTranslated.get()) << "the page is not shown as translated";
    EXPECT_FALSE(driver->isTranslating.get());
    EXPECT_FALSE(driver->stickyDomain()) << "later pages are not translated by themselves";
    EXPECT_EQ(text("para"), "Bonjour tout le monde");
}

TEST_F(PageTranslationTest, TheRealEngineLoadsInTheHiddenViewAndIsReady) {
    const fs::path engine = fs::path(OMBREL_SOURCE_DIR) / "resources" / "BergamotEngine";
    // Stops early with a hint when the engine is not installed, rather than failing later with a
    // less telling error from prepare().
    ASSERT_TRUE(fs::exists(engine / "node_modules/@browsermt/bergamot-translator/worker/bergamot-translator-worker.wasm"))
        << "the engine is installed by scripts/setup-deps.sh";
    TranslatorHost::Options options;
    options.modelsDirectory = dir / "models";
    options.engineDirectory = engine;
    options.platform = webPlatform.get();
    options.dataStore = session;
    TranslatorHost host(std::move(options));
    LogCapture log;
    bool done = false;
    std::string failure;
    // The coroutine refers to the test's locals, so the test must not go on to its end before done
    // is set.
    platform::spawn([&]() -> platform::Task<void> {
        try {
            auto preparing = host.prepare();
            co_await preparing;
        } catch (const std::exception& error) {
            // An exception is kept as text and done is still set afterwards, so a failed start
            // ends the wait at once and its message shows in the comparison with the empty string.
            failure = error.what();
        }
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(host.isReady()) << "the engine page posted \"ready\"";
    host.teardown();
}

}  // namespace
}  // namespace ombrel::test
