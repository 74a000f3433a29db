/*
 * Drives the autofill service against a fake secret store and a defaults file in a temporary
 * directory. Logins, cards and addresses go in through the service or straight into the store, and
 * are then read back through the service. Its calls return tasks, which the tests run to their end
 * on the fixture's scheduler before looking at the result. Switches on the fake store make reads
 * or writes fail, to show what survives an error.
 */
#include "Services/AutofillService.h"
#include "Services/KeychainPasswordService.h"

#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/FakeSecretStore.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/SavedLogins.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using ombrel::test::awaitTask;

namespace {

class AutofillServiceTest : public ombrel::test::MainSchedulerTest {
protected:
    // The service shares the fixture's store, so a test can change records or inject failures
    // behind its back. The defaults are passed as a bare pointer, so the fixture must outlive the
    // service; the tests keep it in a local variable, which goes first.
    std::unique_ptr<AutofillService> makeService() {
        AutofillService::Environment environment;
        environment.secretStore = [store = secrets] { return store; };
        environment.defaults = &defaults;
        return std::make_unique<AutofillService>(std::move(environment));
    }

    // An error is recorded as a test failure and a default value returned, so the test runs on.
    // Calls that are expected to fail use awaitTask directly and examine the outcome instead.
    template <typename T>
    T await(platform::Task<T> task) {
        auto outcome = awaitTask(scheduler, std::move(task));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value ? std::move(*outcome.value) : T{};
    }

    /// A login put straight into the store, as an earlier run would have left it.
    void storeLogin(const std::string& domain, const std::string& username, const std::string& password) {
        ombrel::test::storeSavedLogin(secrets, defaults, domain, username, password);
    }

    // Sorting makes the comparison independent of the order in which the service returns logins.
    // The domain shown is the stored one, not the one asked for.
    static std::vector<std::string> domainsOf(const std::vector<PasswordCredential>& logins) {
        std::vector<std::string> out;
        for (const auto& l : logins) out.push_back(l.domain + "/" + l.username);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The order of these members matters: the defaults path is built from dir, and destruction in
    // reverse order lets the defaults store go before its directory does.
    ombrel::test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    std::shared_ptr<ombrel::test::FakeSecretStore> secrets = std::make_shared<ombrel::test::FakeSecretStore>();
};

}  // namespace

TEST_F(AutofillServiceTest, LoginsAreFoundUnderTheSiteAndNeverOnAnotherSite) {
    storeLogin("www.example.com", "ada", "pw-1");
    storeLogin("accounts.shop.co.uk", "bob", "pw-2");
    storeLogin("alice.github.io", "alice", "pw-3");
    storeLogin("example.org", "carol", "pw-4");
    auto service = makeService();
    struct Case {
        const char* asked;
        std::vector<std::string> found;
    };
    // A lookup reaches sideways within a site: checkout.shop.co.uk finds the login of
    // accounts.shop.co.uk, as both lie under shop.co.uk. Asking for a bare suffix such as org or
    // github.io returns nothing, although logins exist below it.
    const Case cases[] = {
        {"EXAMPLE.com", {"www.example.com/ada"}},
        {"www.example.com", {"www.example.com/ada"}},
        {"shop.co.uk", {"accounts.shop.co.uk/bob"}},
        {"checkout.shop.co.uk", {"accounts.shop.co.uk/bob"}},
        {"alice.github.io", {"alice.github.io/alice"}},
        {"bob.github.io", {}},
        {"github.io", {}},
        {"co.uk", {}},
        {"org", {}},
        {"badexample.com", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(domainsOf(await(service->getPasswordCredentials(c.asked))), c.found) << c.asked;
}

TEST_F(AutofillServiceTest, AnExactHitHidesTheSameSiteFallbackAndCandidatesCarryPasswords) {
    storeLogin("example.com", "ada", "pw-exact");
    storeLogin("login.example.com", "bob", "pw-sub");
    auto service = makeService();
    const auto candidates = await(service->passwordCandidates("example.com"));
    // The login of login.example.com is on the same site and would be found if there were no exact
    // hit.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].username, "ada");
    EXPECT_EQ(candidates[0].password, "pw-exact");
    EXPECT_EQ(candidates[0].id, KeychainPasswordService::deterministicId("example.com", "ada"));
}

TEST_F(AutofillServiceTest, SavesReplaceTheLoginAndAFailedWriteKeepsTheOldOne) {
    auto service = makeService();
    await(service->savePasswordCredential("example.com", "ada", "first"));
    // The id follows from domain and user name, so the test can address the login without reading
    // it back first.
    const auto id = KeychainPasswordService::deterministicId("example.com", "ada");
    await(service->updatePassword(id, "example.com", "second"));
    auto candidates = await(service->passwordCandidates("example.com"));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].password, "second");

    secrets->refuseSet = true;
    auto failed = awaitTask(scheduler, service->updatePassword(id, "example.com", "third"));
    EXPECT_TRUE(failed.threw<platform::SecureStorageError>()) << failed.errorText();
    secrets->refuseSet = false;
    candidates = await(service->passwordCandidates("example.com"));
    ASSERT_EQ(candidates.size(), 1u);
    // The old password must survive a refused write; an update that removed the record before
    // writing the new one would leave no candidate here.
    EXPECT_EQ(candidates[0].password, "second");

    // An id that is not stored gives the service's own error, so callers can tell it from a
    // failure of the store.
    auto missing = awaitTask(scheduler, service->updatePassword(Uuid::random(), "example.com", "x"));
    EXPECT_TRUE(missing.threw<AutofillError>());
    // A login of another site is not this site's to update.
    await(service->savePasswordCredential("example.org", "ada", "other"));
    auto elsewhere = awaitTask(
        scheduler, service->updatePassword(KeychainPasswordService::deterministicId("example.org", "ada"), "example.com", "x"));
    EXPECT_TRUE(elsewhere.threw<AutofillError>());
}

TEST_F(AutofillServiceTest, AnAnonymousLoginLearnsItsUserNameAndKeepsItsPassword) {
    auto service = makeService();
    await(service->saveAnonymousCredential("example.com", "pw"));
    auto logins = await(service->getPasswordCredentials("example.com"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].isAnonymous);
    EXPECT_EQ(logins[0].username, "");
    const Uuid id = logins[0].id;
    await(service->setUsername(id, "example.com", "ada"));
    const auto candidates = await(service->passwordCandidates("example.com"));
    ASSERT_EQ(candidates.size(), 1u);
    // The id stays the one given at the anonymous save and is not worked out again from the new
    // name, so references to the login remain valid. The anonymous flag stays set as well.
    EXPECT_EQ(candidates[0], (AutofillCandidate{id, "ada", "pw", true}));

    // A password that cannot be read is never blanked.
    secrets->refuseGet = [](const std::string& account) { return account.find(R"("example.com")") != std::string::npos; };
    // Renaming has to read the stored password in order to keep it, so a refused read must end the
    // call before anything is written. The filter refuses just the accounts that contain this
    // domain in quotes.
    auto refused = awaitTask(scheduler, service->setUsername(id, "example.com", "bob"));
    EXPECT_TRUE(refused.error);
    secrets->refuseGet = nullptr;
    // Both the name ada and the password are still there, so the failed rename changed nothing.
    EXPECT_EQ(await(service->passwordCandidates("example.com")), candidates);
}

TEST_F(AutofillServiceTest, CardsAndAddressesPassOverAnUnreadableRecordAndAreServedFromTheCache) {
    auto service = makeService();
    CreditCardCredential older;
    older.cardNumber = "4111 1111 1111 1111";
    older.updatedAt = Date::fromUnixSeconds(1000);
    CreditCardCredential newer;
    newer.cardNumber = "5555 5555 5555 4444";
    newer.updatedAt = Date::fromUnixSeconds(2000);
    await(service->saveCreditCard(older));
    await(service->saveCreditCard(newer));
    AddressCredential address;
    address.streetAddress = "1 Main St";
    await(service->saveAddress(address));
    // One record written by something else, not a card at all.
    secrets->set(SecureStorageService::serviceName(), SecureStorageService::recordAccount(AutofillCredentialType::creditCard, Uuid::random()),
                 R"({"id":"nope"})");

    auto cards = await(service->getCreditCards());
    // The store holds three card records, but the malformed one is passed over instead of failing
    // the whole read.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].id, newer.id);  // most recent first
    EXPECT_EQ(cards[1].id, older.id);
    EXPECT_EQ(await(service->getAddresses()).size(), 1u);

    // Loads the cache, which the next reads are then served from.
    await(service->preloadCredentials());
    const int writes = secrets->writes;
    // This card is written straight to the store as a valid record, so nothing but the cache keeps
    // it out of the next read. Saving an address then brings it into view, which shows that a
    // write of one kind also drops the cached records of the other.
    CreditCardCredential behindTheBack;
    secrets->set(SecureStorageService::serviceName(),
                 SecureStorageService::recordAccount(AutofillCredentialType::creditCard, behindTheBack.id),
                 behindTheBack.toJson().dump());
    EXPECT_EQ(await(service->getCreditCards()).size(), 2u);  // fresh cache
    await(service->saveAddress(address));                     // a write drops the cache
    EXPECT_EQ(await(service->getCreditCards()).size(), 3u);
    EXPECT_GT(secrets->writes, writes);
}

TEST_F(AutofillServiceTest, TheEarlierPlatformsMigrationsOnlySetTheirFlags) {
    auto service = makeService();
    await(service->preloadCredentials());
    EXPECT_TRUE(defaults.boolValue(SecureStorageService::kMigratedFlag));
    EXPECT_TRUE(defaults.boolValue(KeychainPasswordService::kMigratedFlag));
    // The flags live in the defaults, so with nothing stored the migrations leave the secret store
    // untouched.
    EXPECT_EQ(secrets->writes, 0);
}

TEST_F(AutofillServiceTest, NeverSaveEntriesOnlyTurnFlagsOnAndCoverTheSite) {
    auto service = makeService();
    service->excludeDomain("WWW.Example.com", true, false);
    // The false for passwords here does not undo the true of the call before: flags are merged
    // into one entry for the normalized domain.
    service->excludeDomain("example.com", false, true);
    service->excludeDomain("www.", true, true);
    const auto list = service->exclusions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].domain, "example.com");
    EXPECT_TRUE(list[0].excludePasswords);
    EXPECT_TRUE(list[0].excludeCards);
    EXPECT_TRUE(service->isExcluded("login.example.com", AutofillCredentialType::password));
    EXPECT_TRUE(service->isExcluded("www.example.com", AutofillCredentialType::creditCard));
    // An entry covers passwords and cards only, so addresses are not excluded.
    EXPECT_FALSE(service->isExcluded("example.com", AutofillCredentialType::address));
    EXPECT_FALSE(service->isExcluded("example.org", AutofillCredentialType::password));
    service->excludeDomain("alice.github.io", true, false);
    EXPECT_FALSE(service->isExcluded("bob.github.io", AutofillCredentialType::password));

    // An entry with a domain but no flags is not accepted, and the list reads as empty instead of
    // throwing. Clearing then removes the key itself, whatever it held.
    defaults.set(AutofillService::kExclusionsKey, nlohmann::json::array({{{"domain", "x.com"}}}));
    EXPECT_TRUE(service->exclusions().empty());
    service->clearExclusions();
    EXPECT_FALSE(defaults.contains(AutofillService::kExclusionsKey));
}

TEST_F(AutofillServiceTest, NoNameNumberPasswordOrDomainReachesTheDefaultLog) {
    // The capture has to exist before the service so that lines from its construction are
    // included.
    ombrel::test::LogCapture log;
    auto service = makeService();
    await(service->savePasswordCredential("secret-site.example", "ada-user", "hunter2-pw"));
    await(service->passwordCandidates("secret-site.example"));
    await(service->getPasswordCredentials("nowhere.example"));
    CreditCardCredential card;
    card.cardholderName = "Ada Cardholder";
    card.cardNumber = "4111 1111 1111 9876";
    card.cvv = "737";
    await(service->saveCreditCard(card));
    AddressCredential address;
    address.firstName = "Adaname";
    address.streetAddress = "99 Hidden Lane";
    address.city = "Secretville";
    await(service->saveAddress(address));
    await(service->preloadCredentials());
    service->excludeDomain("secret-site.example", true, false);
    // Ids are taken out first because a random one could contain digits such as 737 by chance and
    // fail the search.
    for (const auto& line : log.standardLinesWithoutIds())
        for (const char* text : {"secret-site", "nowhere", "ada-user", "hunter2", "Cardholder", "4111", "737",
                                 "Adaname", "Hidden", "Secretville"})
            EXPECT_EQ(line.find(text), std::string::npos) << line;
    // The last four digits of a card may be logged, which is why 9876 is missing from the
    // forbidden texts.
    EXPECT_TRUE(log.contains("ending in 9876"));
}
