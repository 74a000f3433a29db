#include "App/Settings/APIKeyRowModel.h"

#include "Platform/DataFolders.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

struct SavedKey {
    std::string value;
    int writes = 0;
    APIKeyRowModel::Binding binding() {
        return {[this] { return value; },
                [this](const std::string& key) {
                    value = key;
                    ++writes;
                }};
    }
};

}  // namespace

// The status tells the key in use (masked) and where it comes from; "Change" opens an
// empty draft, never the saved key; Save trims; Remove falls back to the environment.
TEST(APIKeyRowModel, TheRowShowsTheKeyInUseMaskedAndEditsOnlyAnEmptyDraft) {
    SavedKey saved;
    APIKeyRowModel none("", saved.binding());
    EXPECT_EQ(none.statusText(), "Not configured");
    EXPECT_EQ(none.actionLabel(), "Add Key");
    EXPECT_EQ(none.sourceSuffix(), "");
    EXPECT_FALSE(none.canRemoveSavedKey());

    APIKeyRowModel row("sk-ant-environment-key", saved.binding());
    EXPECT_EQ(row.statusText(), "sk-ant-...-key");
    EXPECT_EQ(row.sourceSuffix(), "(environment)");
    EXPECT_TRUE(row.isUsingEnvironment());
    EXPECT_EQ(row.actionLabel(), "Change");

    row.beginEditing();
    EXPECT_TRUE(row.isEditing());
    EXPECT_FALSE(APIKeyRowModel::canSave(" \n\t "));
    row.save("  \n ");
    EXPECT_TRUE(row.isEditing()) << "a blank draft saves nothing";
    EXPECT_EQ(saved.writes, 0);
    row.save("  sk-ant-saved key 1234\n");
    EXPECT_FALSE(row.isEditing());
    EXPECT_EQ(saved.value, "sk-ant-saved key 1234");
    EXPECT_EQ(row.statusText(), "sk-ant-...1234");
    EXPECT_EQ(row.sourceSuffix(), "(override)");

    row.beginEditing();
    row.cancel();
    EXPECT_EQ(saved.value, "sk-ant-saved key 1234") << "Cancel keeps the saved key";
    EXPECT_TRUE(row.canRemoveSavedKey());
    row.removeSavedKey();
    EXPECT_EQ(saved.value, "");
    EXPECT_EQ(row.sourceSuffix(), "(environment)");
}

// "Use .env File…" reads the one file the user picked: its key is saved; a file
// without a key, one that is not text, or one too large saves nothing. No other file
// is looked at, however near it lies.
TEST(APIKeyRowModel, UseEnvFileReadsOnlyThePickedFile) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "project/sub");
    platform::writeFileAtomically(dir / "project/.env", "CLAUDE_API_KEY=sk-ant-planted-in-a-parent\n");
    platform::writeFileAtomically(dir / "project/sub/picked.env", "OTHER=1\nCLAUDE_API_KEY=\"sk-ant-picked-0000\"\r\n");
    platform::writeFileAtomically(dir / "project/sub/empty.env", "OTHER=1\n");
    platform::writeFileAtomically(dir / "project/sub/binary.env", std::string("CLAUDE_API_KEY=\xff\xfe", 17));
    platform::writeFileAtomically(dir / "project/sub/huge.env",
                                  "CLAUDE_API_KEY=sk-ant-huge\n" + std::string(APIKeyRowModel::kMaxEnvFileBytes, '#'));

    SavedKey saved;
    APIKeyRowModel row("", saved.binding());
    using Outcome = APIKeyRowModel::EnvFileOutcome;
    EXPECT_EQ(row.useEnvFile(dir / "project/sub/empty.env"), Outcome::noKey);
    EXPECT_EQ(row.useEnvFile(dir / "project/sub/binary.env"), Outcome::unreadable);
    EXPECT_EQ(row.useEnvFile(dir / "project/sub/huge.env"), Outcome::unreadable);
    EXPECT_EQ(row.useEnvFile(dir / "project/sub/missing.env"), Outcome::unreadable);
    EXPECT_EQ(saved.writes, 0) << "nothing came from the parent folder's file";
    EXPECT_EQ(row.useEnvFile(dir / "project/sub/picked.env"), Outcome::saved);
    EXPECT_EQ(saved.value, "sk-ant-picked-0000");
}
