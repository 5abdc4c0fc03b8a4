// A bounded hand-off of pictures from one thread to another, in order: the
// producer fills a free slot and hands it over, the consumer takes the slots
// in the order they were handed over and gives each back when it is done with
// it. The slots themselves (what a picture is) belong to the user; this class
// only passes their numbers, 0 to capacity - 1. The producer waits while
// every slot is in use, so no more than `capacity` pictures are ever held.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

class PictureHandOff {
public:
    explicit PictureHandOff(int capacity);

    PictureHandOff(const PictureHandOff&) = delete;
    PictureHandOff& operator=(const PictureHandOff&) = delete;

    int capacity() const { return m_capacity; }

    // Producer: a free slot, waiting for one while all are in use; -1 once
    // closed.
    int acquire();
    // Producer: hands a slot from acquire() over to the consumer.
    void handOver(int slot);
    // Producer: gives back a slot from acquire() without handing it over.
    void giveBack(int slot);
    // Producer: waits until every slot handed over has been given back.
    void waitIdle();

    // Consumer: the next slot handed over, waiting for one; -1 when closed
    // and every slot handed over before has been taken.
    int take();
    // Consumer: a slot from take() is free again.
    void done(int slot);

    // No more slots are handed out or over; a consumer waiting in take()
    // gets what is left, then -1. Either side may call it.
    void close();

private:
    const int m_capacity;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<int> m_free;
    std::deque<int> m_handedOver;
    int m_busy = 0; // handed over and not yet done
    bool m_closed = false;
};
