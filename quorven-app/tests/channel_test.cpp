/*
 * Checks how a channel ends from either side. Copies of a sender share one queue, and the receiver
 * polls it without blocking, so tests tell an empty queue from a finished one by the error alone.
 * Moving an endpoint into a block-scoped local destroys it at the closing brace.
 */
#include "channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorven::app::channel {
namespace {

TEST(ChannelTest, TheChannelClosesWithItsLastSender)
{
    auto [sender, receiver] = make_channel<std::string>();
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Empty);
    {
        Sender<std::string> second = sender;
        ASSERT_TRUE(second.send("from the copy"));
    }
    // A message sent before the senders went is still taken, in order.
    ASSERT_TRUE(sender.send("from the first"));
    {
        auto const gone = std::move(sender);
    }
    EXPECT_EQ(receiver.try_receive().value(), "from the copy");
    EXPECT_EQ(receiver.try_receive().value(), "from the first");
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Disconnected);
}

TEST(ChannelTest, SendsFailOnceTheReceiverIsGone)
{
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto const waiting = std::make_shared<int>(1);
    ASSERT_TRUE(sender.send(waiting));
    {
        auto const gone = std::move(receiver);
    }
    // What was never taken is freed with the receiver.
    EXPECT_EQ(waiting.use_count(), 1);
    EXPECT_FALSE(sender.send(waiting));
    // The refused send must not keep a reference to the message either.
    EXPECT_EQ(waiting.use_count(), 1);
}

TEST(ChannelTest, ManySendersOnThreads)
{
    constexpr int threads = 4;
    constexpr int each = 500;
    auto [sender, receiver] = make_channel<int>();
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        // Each thread's copy is made here, before the original goes, so the channel can't
        // disconnect while a thread still has messages to send.
        senders.emplace_back([copy = sender]() mutable {
            for (int i = 0; i < each; ++i) {
                copy.send(i);
            }
        });
    }
    {
        // Without this the original would keep the channel open, and the loop below would spin on
        // Empty for good.
        auto const gone = std::move(sender);
    }
    int received = 0;
    for (;;) {
        auto message = receiver.try_receive();
        if (message) {
            ++received;
        } else if (message.error() == ReceiveError::Disconnected) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    for (std::thread& thread : senders) {
        thread.join();
    }
    EXPECT_EQ(received, threads * each);
}

} // namespace
} // namespace quorven::app::channel
