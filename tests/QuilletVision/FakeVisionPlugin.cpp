// A stand-in for libQuilletVision.so that answers what a test tells it to, and counts what the
// client releases, so the client's handling of bad replies can be watched through dlopen.
#include "QuilletVision/QuilletVision.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {
std::mutex mutex;
std::string linesReply = "[]";
std::string scanReply = R"({"tokens":[],"proposals":[]})";
bool replyNull = false;
int availableAnswer = 1;
std::set<char *> outstanding;
int frees = 0;
int strayFrees = 0;
// While held, the two entry points wait for the release: a recognition that takes as long as a
// test needs.
std::condition_variable released;
bool held = false;
int waiting = 0;

void waitWhileHeld()
{
    std::unique_lock lock(mutex);
    ++waiting;
    released.wait(lock, [] { return !held; });
    --waiting;
}

char *hand(const std::string &reply)
{
    std::lock_guard lock(mutex);
    if (replyNull)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(reply.size() + 1));
    std::memcpy(copy, reply.c_str(), reply.size() + 1);
    outstanding.insert(copy);
    return copy;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) void fake_vision_set(
    const char *lines, const char *scan, int null, int available)
{
    std::lock_guard lock(mutex);
    linesReply = lines;
    scanReply = scan;
    replyNull = null != 0;
    availableAnswer = available;
}

__attribute__((visibility("default"))) void fake_vision_hold(int hold)
{
    {
        std::lock_guard lock(mutex);
        held = hold != 0;
    }
    released.notify_all();
}

// How many calls are waiting for the release.
__attribute__((visibility("default"))) int fake_vision_waiting(void)
{
    std::lock_guard lock(mutex);
    return waiting;
}

// Strings handed out and not released, releases, and releases of strings never handed out.
__attribute__((visibility("default"))) void fake_vision_counts(int *open, int *released, int *stray)
{
    std::lock_guard lock(mutex);
    *open = int(outstanding.size());
    *released = frees;
    *stray = strayFrees;
}

__attribute__((visibility("default"))) int quillet_vision_available(void)
{
    std::lock_guard lock(mutex);
    return availableAnswer;
}

__attribute__((visibility("default"))) char *quillet_vision_lines_json(const quillet_vision_image *)
{
    waitWhileHeld();
    return hand(linesReply);
}

__attribute__((visibility("default"))) char *quillet_vision_scan_json(const quillet_vision_image *)
{
    waitWhileHeld();
    return hand(scanReply);
}

__attribute__((visibility("default"))) void quillet_vision_free(char *json)
{
    std::lock_guard lock(mutex);
    if (outstanding.erase(json) == 0) {
        ++strayFrees;
        return;
    }
    ++frees;
    std::free(json);
}
}
