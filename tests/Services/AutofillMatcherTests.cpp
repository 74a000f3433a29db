/*
 * Runs two tables of cases against the matcher, with neither a store nor a scheduler. The first
 * gives decide a typed user name, a typed password and the stored candidates, and compares the
 * whole decision, including the id or name it carries. The second asks whether two hosts belong to
 * one site, in both directions.
 */
#include "Services/AutofillMatcher.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

const Uuid kNamedId = *Uuid::parse("11111111-1111-1111-1111-111111111111");
const Uuid kAnonId = *Uuid::parse("22222222-2222-2222-2222-222222222222");
const Uuid kOtherId = *Uuid::parse("33333333-3333-3333-3333-333333333333");

}  // namespace

TEST(AutofillMatcher, SaveDecisionFollowsItsRulesInOrder) {
    // The last field marks a login first saved without a user name. It stays true after a name is
    // learned, which is why learned has both a name and the flag.
    const AutofillCandidate named{kNamedId, "Alice", "secret-1", false};
    const AutofillCandidate anonymous{kAnonId, "", "secret-2", true};
    const AutofillCandidate learned{kOtherId, "carol", "secret-3", true};
    const AutofillCandidate unreadable{kOtherId, "dave", "", false};
    struct Case {
        const char* name;
        const char* username;
        const char* password;
        std::vector<AutofillCandidate> existing;
        AutofillDecision decision;
    };
    // An equal password is looked at before the user name: bob with secret-1 gives noop although
    // only Alice is stored. Without a user name, an update needs a single anonymous login; with
    // two there is no telling which is meant, so a new one is saved. An unreadable password is
    // held as empty, matches nothing typed, and leaves the user name to decide.
    const Case cases[] = {
        {"empty password", "alice", "", {named}, AutofillDecision::noop()},
        {"same password, same user", "Alice", "secret-1", {named}, AutofillDecision::noop()},
        {"same password, other user", "bob", "secret-1", {named}, AutofillDecision::noop()},
        {"anonymous password, user given", "bob", "secret-2", {anonymous}, AutofillDecision::upgrade(kAnonId, "bob")},
        {"anonymous password, no user", "", "secret-2", {anonymous}, AutofillDecision::noop()},
        {"first of two equal passwords", "bob", "secret-1", {{kAnonId, "", "secret-1", true}, named},
         AutofillDecision::upgrade(kAnonId, "bob")},
        {"no user, one anonymous", "", "new", {anonymous}, AutofillDecision::update(kAnonId)},
        {"no user, two anonymous", "", "new", {anonymous, {kOtherId, "", "x", true}}, AutofillDecision::saveAnonymous()},
        {"no user, one named", "", "new", {named}, AutofillDecision::saveAnonymous()},
        {"no user, nothing stored", "", "new", {}, AutofillDecision::saveAnonymous()},
        {"user in other case", "ALICE", "new", {named}, AutofillDecision::update(kNamedId)},
        {"anonymous that learned a name", "Carol", "new", {learned}, AutofillDecision::update(kOtherId)},
        {"unreadable password falls through", "dave", "typed", {unreadable}, AutofillDecision::update(kOtherId)},
        {"unknown user", "erin", "new", {named}, AutofillDecision::saveNamed("erin")},
        {"unknown user, nothing stored", "erin", "new", {}, AutofillDecision::saveNamed("erin")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutofillMatcher::decide(c.username, c.password, c.existing), c.decision) << c.name;
    EXPECT_STREQ(AutofillDecision::saveAnonymous().name(), "saveAnonymous");
}

TEST(AutofillMatcher, SameSiteFollowsThePublicSuffixList) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"example.com", "WWW.Example.com", true},
        {"example.com", "login.example.com", true},
        {"accounts.example.com", "example.com", true},
        {"a.example.com", "b.example.com", true},
        {"news.bbc.co.uk", "bbc.co.uk", true},
        {"alice.github.io", "bob.github.io", false},
        {"alice.github.io", "github.io", false},
        {"github.io", "alice.github.io", false},
        {"co.uk", "bbc.co.uk", false},
        {"com", "example.com", false},
        {"example.com", "badexample.com", false},
        {"example.com", "example.org", false},
        {"localhost", "localhost", true},
        {"localhost", "app.localhost", false},
        {"127.0.0.1", "127.0.0.2", false},
        {"www.", "", true},
        {"example.com", "", false},
    };
    // The relation has to be symmetric, so swapping the hosts must not change the answer.
    for (const auto& c : cases) {
        EXPECT_EQ(AutofillMatcher::domainsMatch(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(AutofillMatcher::domainsMatch(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_EQ(AutofillMatcher::normalizedDomain("WWW.www.Example.COM"), "www.example.com");
}
