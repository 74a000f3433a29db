/*
 * Runs queued jobs in order on one thread, with the mutex released during each, so a job may
 * itself submit more.
 */
#include "Platform/SerialWorker.h"

#include "Platform/Log.h"
#include "Platform/NamedThread.h"

namespace ombrel::platform {

// thread_ is declared last, so the mutex, queue and flags exist before the loop can use them.
SerialWorker::SerialWorker(std::string name) : name_(std::move(name)), thread_(startThread(name_, [this] { loop(); })) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialWorker::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialWorker::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && !running_; });
}

void SerialWorker::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end the loop: with two jobs queued, both still run.
            if (jobs_.empty()) return;  // stopping, nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the lock that pops the job, so waitUntilIdle never takes an empty queue
            // for idleness while the job runs.
            running_ = true;
        }
        // An exception leaving the thread function would terminate the process.
        try {
            job();
        } catch (const std::exception& e) {
            logLine("❌ " + name_ + " job failed: " + e.what());
        } catch (...) {
            logLine("❌ " + name_ + " job failed");
        }
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            if (jobs_.empty()) idle_.notify_all();
        }
    }
}

}  // namespace ombrel::platform
