/*
 * Checks that Observable and Published announce changes alike. The fixture makes a hand-driven
 * scheduler the main one, listeners record what they hear, and the records are compared after the
 * queue has run.
 */
#include "Platform/ManualScheduler.h"
#include "Platform/Observable.h"
#include "Platform/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel {
namespace {

using platform::ManualScheduler;
using platform::Observable;
using platform::Scheduler;

/// Both announced values: what each announced, in order, once the main loop has turned.
class AnnouncedValues : public ::testing::Test {
protected:
    AnnouncedValues() : previous_(Scheduler::mainIfAny()) { Scheduler::setMain(&scheduler_); }
    // Runs before scheduler_ is destroyed, so the main scheduler never points at a dead object.
    ~AnnouncedValues() override { Scheduler::setMain(previous_); }

    template <typename Value>
    std::vector<std::string>& follow(Value& value) {
        // The listener keeps a reference to this element. If heard_ grew beyond its capacity, the
        // elements would move and the reference would dangle.
        auto& heard = heard_.emplace_back();
        value.changed().connect([&heard](const std::string& text) { heard.push_back(text); });
        return heard;
    }

    ManualScheduler scheduler_;
    Scheduler* previous_;
    std::vector<std::vector<std::string>> heard_;
};

TEST_F(AnnouncedValues, AssignmentAnnouncesEvenAnEqualValueAndSetIfChangedOnlyANewOne) {
    // One slot for each follow() call below; another call needs a larger number.
    heard_.reserve(2);
    Observable<std::string> observable{"a"};
    Published<std::string> published{"a"};
    auto& fromObservable = follow(observable);
    auto& fromPublished = follow(published);

    observable = "a";
    published = "a";
    EXPECT_FALSE(observable.setIfChanged("a"));
    EXPECT_FALSE(published.setIfChanged("a"));
    EXPECT_TRUE(observable.setIfChanged("b"));
    EXPECT_TRUE(published.setIfChanged("b"));
    scheduler_.runUntilIdle();

    // The "a" comes from the plain assignment of an equal value; the refused setIfChanged adds
    // nothing.
    const std::vector<std::string> expected{"a", "b"};
    EXPECT_EQ(fromObservable, expected);
    EXPECT_EQ(fromPublished, expected);
    EXPECT_EQ(observable.get(), "b");
    EXPECT_EQ(static_cast<const std::string&>(published), "b");
}

}  // namespace
}  // namespace ombrel
