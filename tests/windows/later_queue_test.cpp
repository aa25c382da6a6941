#include "platform/win32/later_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

}  // namespace
}  // namespace tessivo::win32
