#pragma once

#include "Platform/ManualScheduler.h"
#include "Platform/Task.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace ombrel::test {

/// What a task ended with: its value, or the error it threw.
template <typename T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    /// The error's text ("" without one).
    std::string errorText() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown";
        }
    }
    template <typename E>
    bool threw() const {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace detail {
template <typename T>
platform::Task<void> driveTask(platform::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome,
                               std::shared_ptr<bool> done) {
    try {
        auto value = co_await task;
        outcome->value.emplace(std::move(value));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    *done = true;
}
}  // namespace detail

/// Runs `task` on the manual main scheduler until it ends, waiting for what other
/// threads post (the HTTP client's replies), with a generous deadline per step.
template <typename T>
TaskOutcome<T> awaitTask(platform::ManualScheduler& scheduler, platform::Task<T> task) {
    auto outcome = std::make_shared<TaskOutcome<T>>();
    auto done = std::make_shared<bool>(false);
    platform::spawn(detail::driveTask(std::move(task), outcome, done));
    while (!*done) {
        scheduler.runUntilIdle();
        if (*done) break;
        if (!scheduler.waitForPosted(60.0)) {
            ADD_FAILURE() << "the task did not finish";
            break;
        }
    }
    return *outcome;
}

/// Runs the manual main scheduler until `done` holds, waiting for what other threads
/// post (the HTTP client's replies), with a generous deadline per step.
template <typename Predicate>
void runMainUntil(platform::ManualScheduler& scheduler, Predicate done) {
    while (!done()) {
        scheduler.runUntilIdle();
        if (done()) return;
        if (!scheduler.waitForPosted(30.0)) {
            ADD_FAILURE() << "nothing arrived";
            return;
        }
    }
}

}  // namespace ombrel::test
