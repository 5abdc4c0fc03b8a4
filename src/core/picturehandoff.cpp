/*
 * Slot numbers circulate between two queues, free and handed over, under one mutex. All waits
 * share one condition variable, so a change wakes every waiter and each rechecks its own
 * condition.
 */
#include "core/picturehandoff.h"

PictureHandOff::PictureHandOff(int capacity) : m_capacity(capacity > 0 ? capacity : 1)
{
    for (int slot = 0; slot < m_capacity; ++slot)
        m_free.push_back(slot);
}

int PictureHandOff::acquire()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_closed || !m_free.empty(); });
    // Closing wins over free slots: the producer stops even when one is available.
    if (m_closed)
        return -1;
    const int slot = m_free.front();
    m_free.pop_front();
    return slot;
}

void PictureHandOff::handOver(int slot)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handedOver.push_back(slot);
        // Counted here and not in take(), so waitIdle() also covers slots still queued.
        ++m_busy;
    }
    m_changed.notify_all();
}

void PictureHandOff::giveBack(int slot)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_free.push_back(slot);
    }
    m_changed.notify_all();
}

void PictureHandOff::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Closing does not end this wait; the consumer must still call done() for what was handed
    // over.
    m_changed.wait(lock, [this] { return m_busy == 0; });
}

int PictureHandOff::take()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_closed || !m_handedOver.empty(); });
    // Tests the queue, not m_closed, so slots queued before close() still come out.
    if (m_handedOver.empty())
        return -1;
    const int slot = m_handedOver.front();
    m_handedOver.pop_front();
    return slot;
}

void PictureHandOff::done(int slot)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_free.push_back(slot);
        --m_busy;
    }
    m_changed.notify_all();
}

void PictureHandOff::close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
}
