#include "platform/win32/later_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace tessivo::win32 {
namespace {

// Runs this thread's messages until none are left, as the event loop would.
void run_waiting_messages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

TEST(LaterQueue, RunsWorkOnlyFromTheMessageLoopInTheOrderPosted)
{
    LaterQueue queue;
    std::vector<std::string> ran;
    ASSERT_TRUE(queue.post([&] { ran.push_back("first"); }));
    ASSERT_TRUE(queue.post([&] { ran.push_back("second"); }));
    // Inside an engine event nothing may run yet: the handler has not returned.
    EXPECT_TRUE(ran.empty());
    run_waiting_messages();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST(LaterQueue, WorkPostedByWorkRunsAfterItNotInsideIt)
{
    LaterQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("outer begins");
        queue.post([&] { ran.push_back("inner"); });
        ran.push_back("outer ends");
    });
    run_waiting_messages();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer begins", "outer ends", "inner"}));
}

TEST(LaterQueue, WorkNotYetRunIsDroppedWithTheQueue)
{
    bool ran = false;
    {
        LaterQueue queue;
        queue.post([&] { ran = true; });
    }
    run_waiting_messages();
    EXPECT_FALSE(ran);
}

TEST(LaterQueue, QueuesOfTwoWindowsKeepTheirOwnWork)
{
    auto first = std::make_unique<LaterQueue>();
    LaterQueue second;
    std::vector<std::string> ran;
    first->post([&] { ran.push_back("first"); });
    second.post([&] { ran.push_back("second"); });
    first.reset();
    run_waiting_messages();
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
}

// The draft writer reports from a thread of its own: its work runs on the queue's thread,
// in the order posted, and none is lost while the queue's thread runs work meanwhile.
TEST(LaterQueue, WorkPostedFromAnotherThreadRunsOnTheQueuesThreadInOrder)
{
    constexpr int count = 5000;
    LaterQueue queue;
    const DWORD queue_thread = GetCurrentThreadId();
    std::vector<int> ran;
    bool all_on_the_queues_thread = true;
    std::atomic<int> refused = 0;
    std::atomic<bool> posted_all = false;
    std::thread poster([&] {
        for (int i = 0; i < count; ++i) {
            const bool taken = queue.post([&, i] {
                ran.push_back(i);
                all_on_the_queues_thread = all_on_the_queues_thread && GetCurrentThreadId() == queue_thread;
            });
            if (!taken) ++refused;
        }
        posted_all = true;
    });
    // The queue's own thread takes work out while the other puts it in.
    while (!posted_all) run_waiting_messages();
    poster.join();
    run_waiting_messages();

    EXPECT_EQ(refused, 0);
    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(all_on_the_queues_thread);
}

}  // namespace
}  // namespace tessivo::win32
