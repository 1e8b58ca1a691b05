#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread that runs blocks strictly one after another in submission order. A thread
// pool would not do: its waits can run a later block before an earlier one.
class SerialWriteQueue
{
public:
    // The name shows in debuggers and `top -H`; the kernel keeps its first 15 bytes.
    explicit SerialWriteQueue(const char *threadName);
    // Runs every block already submitted, then stops the thread.
    ~SerialWriteQueue();
    SerialWriteQueue(const SerialWriteQueue &) = delete;
    SerialWriteQueue &operator=(const SerialWriteQueue &) = delete;

    void async(std::function<void()> block);
    // Waits until every earlier block and this one have run. Called on the worker itself it runs
    // the block at once, since waiting there could never end.
    void sync(const std::function<void()> &block);

    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_blocks;
    bool m_stopping = false;
    std::thread m_thread;
};
