#pragma once

#include <functional>

namespace ombrel::platform {

/// The nice value the lowered threads run at: a third of a normal thread's share of a
/// busy core, the whole of an idle one. (Lower still, a start-up read waited for every
/// other start-up job and the map came in seconds after the first page.)
constexpr int kBackgroundNice = 5;

/// The calling thread's nice value (Linux keeps one per thread).
int currentThreadNice();

/// Lowers the calling thread to `kBackgroundNice` for good (one already lower stays as
/// it is): for a thread of its own whose work must give way to the window's.
void lowerCallingThread();

/// Runs `job` on a thread of its own at `kBackgroundNice`, and waits for it: work that
/// must not take the CPU from the window and the web process on a machine with few
/// cores (the start-up read of the map). Threads the job starts inherit the lowered
/// priority. An unprivileged thread cannot raise its priority again, which is why the
/// job gets a thread that ends with it and the caller's thread keeps its own. When no
/// thread can be started, `job` runs on the calling thread at its priority. An
/// exception `job` throws is thrown here. Any thread.
void runAtBackgroundPriority(const std::function<void()>& job);

}  // namespace ombrel::platform
