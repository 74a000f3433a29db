/*
 * Checks how a page keeps its pin and startup marks consistent, and what a duplicate takes over
 * from its source.
 */
#include <gtest/gtest.h>

#include "Models/Page.h"

using namespace ombrel;

TEST(PageRecord, PinningKeepsItsDateAndUnpinningClearsTheStartupMarks) {
    const Date yesterday = Date::fromUnixSeconds(1700000000);
    const Date today = yesterday.addingSeconds(86400);
    Page p(*Url::parse("https://example.com/"), "Example", std::nullopt, yesterday);
    EXPECT_EQ(p.lastVisitedAt, yesterday);
    p.setPinned(true, yesterday);
    // Pinning a page that is already pinned must keep the first date, so repeating the call is
    // harmless to pinnedAt.
    p.setPinned(true, today);
    EXPECT_EQ(p.pinnedAt, yesterday);
    p.loadOnStartupAt = today;
    p.pinSortIndex = 2;
    p.startupSortIndex = 5;
    p.setPinned(false, today);
    EXPECT_FALSE(p.isPinned() || p.isLoadOnStartup() || p.pinSortIndex || p.startupSortIndex);
}

TEST(PageRecord, DuplicateIsLiveAndCarriesTheWebViewOnlyWhenAsked) {
    Page p(*Url::parse("https://example.com/"), "Example", std::string("d"), Date::fromUnixSeconds(1));
    p.deletedAt = Date::fromUnixSeconds(2);
    p.boundWebViewId = Uuid::random();
    p.tldrSummary = "tl;dr";
    const Uuid newId = Uuid::random();

    const Page copy = p.duplicated(newId, false);
    EXPECT_EQ(copy.id, newId);
    EXPECT_TRUE(copy.isLive());
    EXPECT_FALSE(copy.boundWebViewId);
    // Starts from a full copy of p and changes just the three fields that should differ. The
    // comparison then covers everything that takes part in equality, so a field forgotten by
    // duplicated() fails here.
    Page expected = p;
    expected.id = newId;
    expected.deletedAt.reset();
    expected.boundWebViewId.reset();
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(p.duplicated(newId, true).boundWebViewId, p.boundWebViewId);

    // The binding takes part in equality.
    Page unbound = p;
    unbound.boundWebViewId.reset();
    EXPECT_NE(unbound, p);
}
