/*
 * Checks how the translator page gets its files and data. TranslatorSchemeHandler turns an
 * ombrel-translator address into a file under the engine or models folder with its MIME type, or
 * refuses it; TranslatorHost sorts a pair's files into roles and writes strings and file lists as
 * text for the page. The handler test needs real files and links on disk, because the answer
 * depends on where a path ends up.
 */
#include "Services/Translation/TranslatorHost.h"
#include "Services/Translation/TranslatorSchemeHandler.h"

#include "Platform/DataFolders.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ombrel;
using namespace ombrel::translation;
namespace fs = std::filesystem;

TEST(TranslatorSchemeHandler, ServesOnlyFilesInsideItsTwoFolders) {
    test::TempDir dir;
    const fs::path engine = dir / "engine", models = dir / "models";
    fs::create_directories(engine / "sub");
    fs::create_directories(models / "deen");
    platform::writeFileAtomically(engine / "translator.html", "<html>");
    platform::writeFileAtomically(engine / "sub" / "worker.js", "js");
    platform::writeFileAtomically(engine / "engine.WASM", "wasm");
    platform::writeFileAtomically(models / "deen" / "model.bin", "model");
    // Lies beside both folders, so models/deen/../../secret.txt names a file that really exists
    // and its refusal cannot come from a missing one.
    platform::writeFileAtomically(dir / "secret.txt", "secret");
    // Two links in one folder: the one leading out of models must be refused and the one staying
    // inside is served, so a link is judged by its target.
    fs::create_symlink(dir / "secret.txt", models / "deen" / "outside.bin");
    fs::create_symlink(models / "deen" / "model.bin", models / "deen" / "inside.bin");
    TranslatorSchemeHandler handler(models, engine);
    struct Case {
        const char* url;
        // The type served, or nullopt where the address must be refused. The extension matches
        // whatever its case, as engine.WASM shows, but the folder name does not, so Engine fails.
        // Dot and empty segments are refused even where the path would lead to an allowed file, as
        // ./translator.html would, and so are directories.
        std::optional<std::string> mime;
    } cases[] = {
        {"ombrel-translator://host/engine/translator.html", "text/html"},
        {"ombrel-translator://host/engine/sub/worker.js", "application/javascript"},
        {"ombrel-translator://host/engine/engine.WASM", "application/wasm"},
        {"ombrel-translator://any/models/deen/model.bin", "application/octet-stream"},
        {"ombrel-translator://host/models/deen/inside.bin", "application/octet-stream"},
        {"ombrel-translator://host/models/deen/outside.bin", std::nullopt},
        {"ombrel-translator://host/models/deen", std::nullopt},
        {"ombrel-translator://host/models/deen/../../secret.txt", std::nullopt},
        {"ombrel-translator://host/engine/%2E%2E/secret.txt", std::nullopt},
        {"ombrel-translator://host/models/deen%2F..%2F..%2Fsecret.txt/x", std::nullopt},
        {"ombrel-translator://host/models/..%2Fsecret.txt/x", std::nullopt},
        {"ombrel-translator://host/engine/./translator.html", std::nullopt},
        {"ombrel-translator://host/engine//translator.html", std::nullopt},
        {"ombrel-translator://host/engine/sub", std::nullopt},
        {"ombrel-translator://host/engine", std::nullopt},
        {"ombrel-translator://host/Engine/translator.html", std::nullopt},
        {"ombrel-translator://host/other/translator.html", std::nullopt},
        {"ombrel-doc://host/engine/translator.html", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resolved = handler.resolve(c.url);
        EXPECT_EQ(resolved ? std::optional<std::string>(resolved->mimeType) : std::nullopt, c.mime) << c.url;
    }
    // Holds if the address is refused or if the machine has a default engine directory; on such a
    // machine either answer passes.
    EXPECT_FALSE(TranslatorSchemeHandler(models, std::nullopt).resolve("ombrel-translator://host/engine/translator.html") &&
                 !TranslatorSchemeHandler::defaultEngineDirectory())
        << "without an engine folder nothing is served from it";
}

TEST(TranslatorHost, SortsAPairsFilesByName) {
    struct Case {
        std::vector<std::string> files;
        // A role without a file stays an empty string, like lex in the second row. Names are
        // compared without regard to case but returned as given, and vocab outranks lex:
        // Lex.Vocab.bin lands among the vocabularies.
        std::string model, lex;
        std::vector<std::string> vocab;
    } cases[] = {
        {{"model.deen.intgemm.alphas.bin", "lex.50.50.deen.s2t.bin", "vocab.deen.spm"},
         "model.deen.intgemm.alphas.bin", "lex.50.50.deen.s2t.bin", {"vocab.deen.spm"}},
        {{"srcvocab.jaen.spm", "model.jaen.bin", "trgvocab.jaen.spm"}, "model.jaen.bin", "", {"srcvocab.jaen.spm", "trgvocab.jaen.spm"}},
        {{"Lex.Vocab.bin", "MODEL.BIN", "x.SPM"}, "MODEL.BIN", "", {"Lex.Vocab.bin", "x.SPM"}},
    };
    for (const auto& c : cases) {
        const auto files = TranslatorHost::modelFilesFor({"p", c.files});
        EXPECT_EQ(files.model, c.model);
        EXPECT_EQ(files.lex, c.lex);
        EXPECT_EQ(files.vocab, c.vocab);
    }
}

TEST(TranslatorHost, StringsReachThePageAsLiterals) {
    // The expected value is a raw string: the newline must arrive as a backslash and an n, and the
    // quote and backslash escaped, or the literal would end early or change its meaning.
    EXPECT_EQ(TranslatorHost::jsString("a\"b\\c\nd</script>"), R"("a\"b\\c\nd</script>")");
    // The three UTF-8 bytes of U+2028 become one six-character ASCII escape.
    EXPECT_EQ(TranslatorHost::jsString("\xe2\x80\xa8"), R"("\u2028")") << "line separators cannot end the literal";
    // The comparison is on exact text, so the keys must come out in alphabetical order and an
    // empty lex must be written, not left out.
    EXPECT_EQ(TranslatorHost::encodeModelFiles({{"deen", "m.bin", "", {"v.spm"}}}),
              R"({"models":[{"lex":"","model":"m.bin","pair":"deen","vocab":["v.spm"]}]})");
}
