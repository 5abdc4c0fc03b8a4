// The hand-off between the thread that converts pictures and the one that
// encodes them: order, its bound, and how it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/picturehandoff.h"

namespace {

// A producer hands over numbered pictures through slots while a consumer
// reads them: every picture arrives once, in order, and no more slots are
// held at once than the hand-off has.
TEST(PictureHandOff, PicturesArriveInOrderAndNeverMoreThanItsSlotsAreHeld)
{
    for (const int capacity : {1, 2, 3}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        constexpr int kPictures = 2000;
        PictureHandOff handOff(capacity);
        ASSERT_EQ(handOff.capacity(), capacity);
        std::vector<int> slots(static_cast<size_t>(capacity), -1);
        std::atomic<int> held{0};
        std::atomic<int> mostHeld{0};
        std::vector<int> received;
        std::thread consumer([&] {
            for (int slot; (slot = handOff.take()) >= 0;) {
                received.push_back(slots[static_cast<size_t>(slot)]);
                slots[static_cast<size_t>(slot)] = -1; // read once
                --held;
                handOff.done(slot);
            }
        });
        for (int picture = 0; picture < kPictures; ++picture) {
            const int slot = handOff.acquire();
            ASSERT_GE(slot, 0);
            ASSERT_LT(slot, capacity);
            const int now = ++held;
            mostHeld = std::max(mostHeld.load(), now);
            EXPECT_EQ(slots[static_cast<size_t>(slot)], -1) << "a slot still in use was given out";
            slots[static_cast<size_t>(slot)] = picture;
            handOff.handOver(slot);
            if (picture % 500 == 499) {
                handOff.waitIdle();
                EXPECT_EQ(received.size(), static_cast<size_t>(picture + 1)) << "idle: everything handed over was read";
            }
        }
        handOff.close();
        consumer.join();
        ASSERT_EQ(received.size(), static_cast<size_t>(kPictures));
        for (int i = 0; i < kPictures; ++i)
            ASSERT_EQ(received[static_cast<size_t>(i)], i);
        EXPECT_LE(mostHeld.load(), capacity);
    }
}

TEST(PictureHandOff, ClosingHandsOutNothingMoreButWhatWasHandedOverIsStillTaken)
{
    PictureHandOff handOff(3);
    const int a = handOff.acquire();
    const int b = handOff.acquire();
    const int kept = handOff.acquire();
    handOff.handOver(a);
    handOff.handOver(b);
    handOff.giveBack(kept);
    handOff.close();
    EXPECT_EQ(handOff.acquire(), -1) << "no slot after closing";
    EXPECT_EQ(handOff.take(), a);
    EXPECT_EQ(handOff.take(), b);
    EXPECT_EQ(handOff.take(), -1) << "closed and nothing left";
    handOff.done(a);
    handOff.done(b);
    handOff.waitIdle();

    // A consumer waiting for a picture is woken by the close.
    PictureHandOff waiting(2);
    std::atomic<int> taken{0};
    std::thread consumer([&] { taken = waiting.take(); });
    waiting.close();
    consumer.join();
    EXPECT_EQ(taken.load(), -1);

    // A producer waiting for a slot is woken by the close.
    PictureHandOff full(1);
    ASSERT_EQ(full.acquire(), 0);
    std::atomic<int> acquired{0};
    std::thread producer([&] { acquired = full.acquire(); });
    full.close();
    producer.join();
    EXPECT_EQ(acquired.load(), -1);
}

} // namespace
