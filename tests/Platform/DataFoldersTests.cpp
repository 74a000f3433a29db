#include "Platform/DataFolders.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using ombrel::platform::DataFolders;
namespace fs = std::filesystem;

namespace {

using ombrel::test::modeOf;

}  // namespace

// The data and configuration folders are owner-only whether they are new, were
// left looser by an older run, or sit under folders that do not exist yet.
TEST(DataFolders, PreparedFoldersAreOwnerOnly) {
    struct Case {
        const char* name;
        int existingMode;  // -1: absent
    };
    const Case cases[] = {{"absent", -1}, {"world readable", 0755}, {"group writable", 0770}, {"already tight", 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ombrel::test::TempDir dir;
        const fs::path support = dir / "share/deeper/app";
        const fs::path config = dir / "config/app";
        if (c.existingMode >= 0) {
            for (const auto& folder : {support, config}) {
                fs::create_directories(folder);
                fs::permissions(folder, fs::perms(c.existingMode), fs::perm_options::replace);
            }
        }
        DataFolders::overrideForTesting(support, config);
        EXPECT_TRUE(DataFolders::prepareOwnerOnly());
        DataFolders::overrideForTesting({}, {});
        EXPECT_EQ(modeOf(support), 0700u);
        EXPECT_EQ(modeOf(config), 0700u);
    }
}
