// What a released web view leaves behind and a new one takes up, on the real engine:
// the back/forward list and the scroll position in the session state, a JPEG of the
// page for its card, and the web context every view of the program shares.

#include "WebViewGuiFixture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit/webkit.h>

#include <map>
#include <mutex>
#include <set>

using namespace ombrel;
using namespace ombrel::test;

namespace {

/// Two tall pages on 127.0.0.1.
LocalHttpServer::Response tallPage(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    response.headers["Cache-Control"] = "no-store";
    const std::string name = request.target.rfind("/one", 0) == 0 ? "one" : "two";
    response.body = "<!doctype html><title>" + name +
                    "</title><body style=\"margin:0;background:#9bd\"><div style=\"height:6000px\">" + name +
                    "</div></body>";
    return response;
}

class GtkWebViewRestore : public WebViewGuiTest {
protected:
    /// Lets `released` go as the window releases a view, and shows a new view resumed
    /// from `state`; none when the new view refuses the state.
    std::shared_ptr<platform::gtk::DownloadableWebView> resumeInANewView(
        std::shared_ptr<platform::gtk::DownloadableWebView>& released, const std::string& state) {
        gtk_box_remove(contentBox(), released->widget());
        views.clear();
        released.reset();
        auto resumed = makeView();
        showInWindow(*resumed);
        return resumed->restoreSessionState(state) ? resumed : nullptr;
    }
};

/// What a person types into the forms of `formPages`; none of it may leave the view.
struct TypedSecret {
    const char* what;
    const char* text;
};
constexpr TypedSecret kTypedSecrets[] = {
    {"login user", "ada-login-4471"},     {"login password", "pw-secret-9932"}, {"card number", "4111111111111111"},
    {"card expiry", "11/37"},             {"card code", "8524"},                {"street", "17 Quillfeather Lane"},
    {"postcode", "QX9 4ZZ"},              {"e-mail", "ada@quill.example"},      {"frame user", "frame-user-5150"},
    {"frame password", "frame-pw-6262"},
};

/// `text` as a form sends it.
std::string formEncoded(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == ' ' ? std::string("+") : c == '/' ? "%2F" : c == '@' ? "%40" : std::string(1, c);
    return out;
}

/// A login that posts, a card form, an address form and a login inside a frame, on
/// 127.0.0.1; `requests` gets the method and body of each request to "/signed-in".
LocalHttpServer::Handler formPages(std::mutex& mutex, std::vector<LocalHttpServer::Request>& requests) {
    return [&mutex, &requests](const LocalHttpServer::Request& request) {
        static const std::map<std::string, std::string> pages = {
            {"/login", "<form method=post action=/signed-in><input name=username id=u>"
                       "<input type=password name=password id=p></form>"},
            {"/signed-in", "<p>welcome"},
            {"/card", "<form method=post action=/paid><input name=cardnumber id=n autocomplete=cc-number>"
                      "<input name=exp id=e autocomplete=cc-exp><input name=cvc id=c autocomplete=cc-csc></form>"},
            {"/address", "<form method=post action=/sent><input name=street id=s autocomplete=street-address>"
                         "<input name=postcode id=z autocomplete=postal-code><input name=email id=m type=email></form>"},
            {"/framed", "<iframe src=/frame-login></iframe>"},
            {"/frame-login", "<form method=post action=/frame-done><input name=user id=u>"
                             "<input type=password name=pass id=p></form>"},
            {"/frame-done", "<p>in"},
            {"/paid", "<p>paid"},
            {"/sent", "<p>sent"},
        };
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        const auto found = pages.find(request.target);
        if (found == pages.end()) {
            response.status = 404;
            return response;
        }
        if (request.target == "/signed-in") {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        response.body = "<!doctype html><title>" + request.target.substr(1) + "</title>" + found->second;
        return response;
    };
}

/// Sets the fields as typing would (a value, then an input event) and sends the form.
std::string typeInto(const std::string& document, std::vector<std::pair<std::string, std::string>> fields,
                     bool submit) {
    std::string script = "(function(){ var d = " + document + ";";
    for (const auto& [id, value] : fields)
        script += "var f = d.getElementById('" + id + "'); f.focus(); f.value = '" + value +
                  "'; f.dispatchEvent(new Event('input', {bubbles: true}));";
    if (submit) script += "d.querySelector('form').requestSubmit();";
    return script + " return 1; })()";
}

}  // namespace

// Forms a person filled in and sent (a login, a card, an address, a login inside a
// frame) leave nothing of what was typed in the state a released
// view hands over, and the page a POST loaded comes back as a GET of its address.
TEST_F(GtkWebViewRestore, TheSavedStateHoldsNoFormValuesAndNoPostBodies) {
    std::mutex mutex;
    std::vector<LocalHttpServer::Request> signedIn;
    LocalHttpServer server(formPages(mutex, signedIn));
    auto released = makeView();
    showInWindow(*released);

    ASSERT_TRUE(loadAndWait(*released, server.url("/card")));
    evaluate(*released, typeInto("document", {{"n", "4111111111111111"}, {"e", "11/37"}, {"c", "8524"}}, true));
    ASSERT_TRUE(runUntil([&] { return released->url() && released->url()->path() == "/paid" && !released->isLoading(); }));
    ASSERT_TRUE(loadAndWait(*released, server.url("/address")));
    evaluate(*released, typeInto("document",
                                 {{"s", "17 Quillfeather Lane"}, {"z", "QX9 4ZZ"}, {"m", "ada@quill.example"}}, true));
    ASSERT_TRUE(runUntil([&] { return released->url() && released->url()->path() == "/sent" && !released->isLoading(); }));
    ASSERT_TRUE(loadAndWait(*released, server.url("/framed")));
    const std::string frameDocument = "document.querySelector('iframe').contentDocument";
    ASSERT_TRUE(runUntil([&] { return evaluate(*released, "!!" + frameDocument + ".getElementById('u')") == true; }));
    evaluate(*released, typeInto(frameDocument, {{"u", "frame-user-5150"}, {"p", "frame-pw-6262"}}, true));
    ASSERT_TRUE(runUntil([&] {
        return evaluate(*released, "document.querySelector('iframe').contentWindow.location.pathname") == "/frame-done";
    }));
    ASSERT_TRUE(loadAndWait(*released, server.url("/login")));
    evaluate(*released, typeInto("document", {{"u", "ada-login-4471"}, {"p", "pw-secret-9932"}}, true));
    ASSERT_TRUE(runUntil([&] { return released->url() && released->url()->path() == "/signed-in"; }));
    ASSERT_TRUE(runUntil([&] { return !released->isLoading(); }));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(signedIn.size(), 1u);
        ASSERT_EQ(signedIn[0].method, "POST");  // the fixture posts what was typed
        ASSERT_NE(signedIn[0].body.find("pw-secret-9932"), std::string::npos);
    }

    const auto state = released->sessionState();
    ASSERT_TRUE(state && !state->empty());
    for (const auto& secret : kTypedSecrets) {
        EXPECT_EQ(state->find(secret.text), std::string::npos) << secret.what << " is in the saved state";
        EXPECT_EQ(state->find(formEncoded(secret.text)), std::string::npos) << secret.what << " is in a saved body";
    }
    auto resumed = resumeInANewView(released, *state);
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(runUntil([&] { return resumed->url() && resumed->url()->path() == "/signed-in"; }));
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(mutex);
        return signedIn.size() == 2;
    }));
    ASSERT_TRUE(runUntil([&] { return !resumed->isLoading(); }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(signedIn[1].method, "GET");
        EXPECT_EQ(signedIn[1].body, "");
    }
    // The list itself is whole: the pages before it.
    std::set<std::string> back;
    for (const auto& item : resumed->backList()) back.insert(item.url.path());
    EXPECT_EQ(back, (std::set<std::string>{"/card", "/paid", "/address", "/sent", "/framed", "/login"}));
    EXPECT_EQ(evaluate(*resumed, "document.title"), "signed-in");
}

// The engine's state carries the list, and the scroll position of each page left by
// a navigation (the page on show keeps its own in the page-state cache).
TEST_F(GtkWebViewRestore, ANewViewResumesTheListAndTheScrollOfPagesLeft) {
    LocalHttpServer server(tallPage);
    auto released = makeView();
    showInWindow(*released);
    ASSERT_TRUE(loadAndWait(*released, server.url("/one")));
    evaluate(*released, "window.scrollTo(0, 1200); 0");
    ASSERT_TRUE(runUntil([&] { return evaluate(*released, "window.scrollY") == 1200; }));
    ASSERT_TRUE(loadAndWait(*released, server.url("/two")));

    const auto state = released->sessionState();
    ASSERT_TRUE(state && !state->empty());
    auto resumed = resumeInANewView(released, *state);
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(runUntil([&] { return resumed->url() && resumed->url()->absoluteString() == server.url("/two"); }));
    ASSERT_TRUE(runUntil([&] { return !resumed->isLoading(); }));
    ASSERT_TRUE(resumed->canGoBack());
    ASSERT_EQ(resumed->backList().size(), 1u);
    EXPECT_EQ(resumed->backList()[0].url.absoluteString(), server.url("/one"));

    resumed->goBack();
    ASSERT_TRUE(runUntil([&] { return resumed->url() && resumed->url()->absoluteString() == server.url("/one"); }));
    EXPECT_TRUE(runUntil([&] { return evaluate(*resumed, "window.scrollY") == 1200; }))
        << "scrollY " << evaluate(*resumed, "window.scrollY");
}

TEST_F(GtkWebViewRestore, SnapshotsEncodeAsJpegOffTheMainThread) {
    LocalHttpServer server(tallPage);
    auto view = makeView();
    showInWindow(*view);
    ASSERT_TRUE(loadAndWait(*view, server.url("/one")));
    std::shared_ptr<platform::WebViewImage> image;
    bool answered = false;
    ASSERT_TRUE(runUntil([&] {
        if (!answered) {
            answered = true;
            view->takeSnapshot([&](std::shared_ptr<platform::WebViewImage> taken) {
                image = std::move(taken);
                if (!image) answered = false;  // not drawn yet: ask again
            });
        }
        return image != nullptr;
    }));
    auto encode = image->jpegEncoder(70);
    ASSERT_TRUE(encode);
    // The encoder holds what it reads: the image may be gone before it runs.
    const int width = image->width(), height = image->height();
    image.reset();
    std::optional<std::string> jpeg;
    std::thread worker([&] { jpeg = encode(); });
    worker.join();
    encode = nullptr;  // the pixels it held are let go on the main loop
    ASSERT_TRUE(jpeg && jpeg->size() > 3);
    EXPECT_EQ(jpeg->substr(0, 3), std::string("\xFF\xD8\xFF"));
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(jpeg->data()), jpeg->size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), width);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), height);
    // The page's background colour survives the channel order (#99bbdd, give or take JPEG).
    const guchar* pixel = gdk_pixbuf_get_pixels(decoded) + gdk_pixbuf_get_rowstride(decoded) * 10 + 3 * 200;
    EXPECT_NEAR(pixel[0], 0x99, 12);
    EXPECT_NEAR(pixel[1], 0xbb, 12);
    EXPECT_NEAR(pixel[2], 0xdd, 12);
    g_object_unref(loader);
}

TEST_F(GtkWebViewRestore, EveryViewSharesTheContextThatCarriesTheMemorySettings) {
    auto first = makeView();
    auto second = makeView();
    EXPECT_EQ(webkit_web_view_get_context(first->webKitView()), platform::gtk::GtkWebViewPlatform::webContext());
    EXPECT_EQ(webkit_web_view_get_context(second->webKitView()), platform::gtk::GtkWebViewPlatform::webContext());
}
