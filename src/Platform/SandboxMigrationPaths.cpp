/*
 * Builds the set of paths for moving data out of an old sandbox container. The real locations go
 * through the same derivation as any given pair of roots, which only joins paths and neither
 * creates nor checks them.
 */
#include "Platform/SandboxMigrationPaths.h"

#include "Platform/Config.h"
#include "Platform/DataFolders.h"

namespace fs = std::filesystem;

namespace ombrel {

SandboxMigrationPaths SandboxMigrationPaths::standard() {
    const fs::path home = platform::DataFolders::home();
    return make(Config::applicationSupport(),
                home / "Library/Containers" / Config::applicationId() / "Data/Library/Application Support");
}

SandboxMigrationPaths SandboxMigrationPaths::make(const fs::path& applicationSupport,
                                                  const fs::path& oldApplicationSupport) {
    SandboxMigrationPaths paths;
    paths.applicationSupport = applicationSupport;
    paths.databaseFolder = applicationSupport;
    paths.databaseFile = applicationSupport / "ombrel.db";
    paths.oldApplicationSupport = oldApplicationSupport;
    // The old database sits one level deeper than the current one: with roots /new and /old and id
    // x, the files are /new/ombrel.db and /old/x/ombrel.db.
    paths.oldDatabaseFolder = oldApplicationSupport / Config::applicationId();
    paths.oldDatabaseFile = paths.oldDatabaseFolder / "ombrel.db";
    paths.stagingFolder = applicationSupport / ".sandbox-migration";
    paths.dataCopyMarker = applicationSupport / ".sandbox-migration-data";
    return paths;
}

}  // namespace ombrel
