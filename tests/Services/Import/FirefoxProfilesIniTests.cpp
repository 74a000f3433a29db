// Which profile folder Firefox itself would open, from its profiles.ini.

#include "Services/Import/FirefoxProfilesIni.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// One profiles.ini text and the folder it must lead to; the name is printed when the case fails.
struct ProfilesIniCase {
    const char* name;
    const char* ini;
    const char* expected;  // nullptr: no profile
};

// The cases fix an order of choice: the first install section with a non-empty Default, then the
// profile with Default=1, then the first profile. The choice is made before Path is looked at, so
// a chosen profile without Path gives nothing rather than passing to the next. Relative paths are
// joined to the data folder, while absolute ones stay as written.
const ProfilesIniCase kProfilesIniCases[] = {
    {"install default beats the profile marked Default=1",
     "[Install4F96D1932A9F858E]\nDefault=abc.default-release\n\n[Profile1]\nPath=zzz.default\nDefault=1\n",
     "/ff/abc.default-release"},
    {"an install section with an empty Default gives way to the next",
     "[InstallA]\nDefault=\n[InstallB]\nDefault=second.profile\n[Profile0]\nPath=first\n", "/ff/second.profile"},
    {"an absolute install default stays as written", "[InstallA]\nDefault=/elsewhere/p\n", "/elsewhere/p"},
    {"without install sections the Default=1 profile wins though not first",
     "[Profile0]\nPath=one\n[Profile1]\nPath=two\nDefault=1\n", "/ff/two"},
    {"without a marker the first profile wins", "[Profile0]\nPath=one\n[Profile1]\nPath=two\n", "/ff/one"},
    {"IsRelative=0 keeps an absolute path", "[Profile0]\nIsRelative=0\nPath=/home/u/custom\n", "/home/u/custom"},
    {"IsRelative=1 joins the data folder", "[Profile0]\nIsRelative=1\nPath=rel.default\n", "/ff/rel.default"},
    {"the chosen profile without Path gives nothing though a later one has one",
     "[Profile0]\nName=x\nDefault=1\n[Profile1]\nPath=later\n", nullptr},
    {"keys and section names in any case; values keep theirs", "[PROFILE3]\nPATH=MiXed.Case\nisRELATIVE=1\n",
     "/ff/MiXed.Case"},
    {"comments, blank lines, lines without = and keys before any section are ignored",
     "Path=stray\n; comment\n# another\n\n[Profile0]\nnot a pair\n  Path  =  spaced.default  \n", "/ff/spaced.default"},
    {"CRLF line ends parse as LF", "[Profile0]\r\nPath=crlf.default\r\nDefault=1\r\n", "/ff/crlf.default"},
    {"a value keeps a later =", "[Profile0]\nPath=a=b\n", "/ff/a=b"},
    {"text without sections gives nothing", "Path=nothing\n", nullptr},
    {"General and other sections are not profiles", "[General]\nPath=no\n[BackgroundTasksProfiles]\nPath=no\n",
     nullptr},
};

}  // namespace

TEST(FirefoxProfilesIni, ChoosesTheProfileFirefoxWouldOpen) {
    for (const auto& c : kProfilesIniCases) {
        SCOPED_TRACE(c.name);
        // With "/ff" as the data folder, Path=two becomes /ff/two, while /elsewhere/p keeps its
        // own root.
        const auto chosen = FirefoxProfilesIni::activeProfileDirectory(c.ini, "/ff");
        if (!c.expected) {
            // The message is evaluated only when the expectation fails, that is when chosen holds
            // a value, so the dereference is valid.
            EXPECT_FALSE(chosen.has_value()) << chosen->string();
        } else {
            // The next line dereferences chosen, so a missing value has to end the test here.
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->string(), c.expected);
        }
    }
}
