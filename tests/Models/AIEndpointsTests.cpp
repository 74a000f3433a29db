#include "Models/AIEndpoints.h"

#include "Platform/DefaultsStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using Where = LocalModelAddress::Kind;

// The model server's address as the wizard and Settings check it: this computer, or
// another machine (pages would go there), or no address to use.
TEST(LocalModelAddress, TellsThisComputerFromAnotherMachine) {
    struct Case {
        const char* typed;
        Where kind;
        const char* kept;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:8080", Where::thisComputer, "http://127.0.0.1:8080", "127.0.0.1"},
        {"  http://localhost:11434/ ", Where::thisComputer, "http://localhost:11434", "localhost"},
        {"http://127.8.9.10:8080/v1", Where::thisComputer, "http://127.8.9.10:8080/v1", "127.8.9.10"},
        {"http://[::1]:8080", Where::thisComputer, "http://[::1]:8080", ""},
        {"http://192.0.2.10:8080", Where::otherMachine, "http://192.0.2.10:8080", "192.0.2.10"},
        {"https://models.example.org", Where::otherMachine, "https://models.example.org", "models.example.org"},
        {"http://127.0.0.1.example.org", Where::otherMachine, "http://127.0.0.1.example.org", "127.0.0.1.example.org"},
        {"http://localhost.example.org:8080", Where::otherMachine, "http://localhost.example.org:8080",
         "localhost.example.org"},
        {"ftp://127.0.0.1", Where::invalid, "", ""},
        {"not an address", Where::invalid, "", ""},
        {"", Where::invalid, "", ""},
        {"http://user:secret@127.0.0.1:8080", Where::invalid, "", ""},
        {"http://%31%32%37.0.0.1:8080", Where::invalid, "", ""},
        {"http://127.0.0.1:8080/?next=x", Where::invalid, "", ""},
    };
    for (const auto& c : cases) {
        const auto checked = LocalModelAddress::check(c.typed);
        EXPECT_EQ(checked.kind, c.kind) << c.typed;
        EXPECT_EQ(checked.address, c.kept) << c.typed;
        if (*c.host) {
            EXPECT_EQ(checked.host, c.host) << c.typed;
        }
    }
}

// Another machine's address is used only with the user's agreement to send it pages.
TEST(LocalModelAddress, AnotherMachineIsUsedOnlyOnceAgreedTo) {
    test::TempDir dir;
    platform::DefaultsStore defaults(dir / "defaults.json");
    const std::string standard = AIEndpoints{}.localModelBase;
    defaults.set(AIEndpoints::kLocalModelBaseKey, "http://192.0.2.10:8080");
    EXPECT_EQ(AIEndpoints::fromSettings(defaults).localModelBase, standard) << "an address kept without agreement";

    AIEndpoints::keepLocalModelAddress(defaults, LocalModelAddress::check("http://192.0.2.10:8080/"));
    EXPECT_EQ(AIEndpoints::fromSettings(defaults).localModelBase, "http://192.0.2.10:8080");
    // The agreement names one address: another one is not covered by it.
    defaults.set(AIEndpoints::kLocalModelBaseKey, "http://192.0.2.11:8080");
    EXPECT_EQ(AIEndpoints::fromSettings(defaults).localModelBase, standard);

    AIEndpoints::keepLocalModelAddress(defaults, LocalModelAddress::check("http://localhost:11434"));
    EXPECT_EQ(AIEndpoints::fromSettings(defaults).localModelBase, "http://localhost:11434");
    EXPECT_FALSE(defaults.stringValue(AIEndpoints::kLocalModelOtherMachineKey)) << "the agreement goes with it";
    AIEndpoints::keepLocalModelAddress(defaults, LocalModelAddress::check("not an address"));
    EXPECT_EQ(AIEndpoints::fromSettings(defaults).localModelBase, "http://localhost:11434");
}
