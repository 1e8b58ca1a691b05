/*
 * Hands blocks from any thread to one worker through a mutex-guarded queue, which run() drains
 * from the front until the destructor has set the stop flag and the queue is empty.
 */
#include "Quillet/Recents/SerialWriteQueue.h"

#include <pthread.h>

#include <future>
#include <string>

// m_thread is declared last in the class, so the lock and the queue exist before run() touches
// them.
SerialWriteQueue::SerialWriteQueue(const char *threadName)
    : m_thread([this] { run(); })
{
    const std::string name = std::string(threadName).substr(0, 15);
    pthread_setname_np(m_thread.native_handle(), name.c_str());
}

SerialWriteQueue::~SerialWriteQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialWriteQueue::async(std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void SerialWriteQueue::sync(const std::function<void()> &block)
{
    if (isCurrentThread()) {
        block();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    async([&block, &done] {
        block();
        done.set_value();
    });
    finished.wait();
}

void SerialWriteQueue::run()
{
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_blocks.empty(); });
            if (m_blocks.empty())
                return;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        // Runs with the mutex released, so a block can itself call async() without deadlock.
        block();
    }
}
