#pragma once

// Threads whose owner went on the thread itself: a job or handler dropped the last reference
// to the pool, loop or monitor that runs it. Such a thread cannot join itself; its owner hands
// it here instead, and it is joined by the next owner that ends on another thread, by the app
// at exit, and at the latest when the process runs its exit handlers. A handed-over thread
// must only return: it touches nothing but state it shares with no one else.

#include <thread>

namespace rf::OrphanThreads {

// Any thread, also the one handed over. A thread that is not joinable is ignored.
void adopt(std::thread thread);

// Joins every thread handed over so far, except the calling one (which stays for a later
// call). Any thread.
void joinAll();

}  // namespace rf::OrphanThreads
