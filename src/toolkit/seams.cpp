/*
 * Holds the state the test seams share: the registered answer queues, which reset() and pending()
 * walk, and the permits and handler that mayOpenReal() consults.
 */
#include "toolkit/seams.h"

#include <vector>

namespace {

int permits = 0;
std::function<void(const QString&)> unexpected;

struct Queue
{
    std::function<int()> size;
    std::function<void()> clear;
};

std::vector<Queue>& queues()
{
    // Built on first use, so that a seam registering while static objects are still being
    // initialised finds the list ready.
    static std::vector<Queue> all;
    return all;
}

} // namespace

bool Seams::addQueue(std::function<int()> size, std::function<void()> clear)
{
    queues().push_back({std::move(size), std::move(clear)});
    return true;
}

void Seams::reset()
{
    for (const Queue& queue : queues())
        queue.clear();
    permits = 0;
    unexpected = nullptr;
}

int Seams::pending()
{
    int queued = 0;
    for (const Queue& queue : queues())
        queued += queue.size();
    return queued;
}

void Seams::allowRealDialog()
{
    ++permits;
}

void Seams::takeBackPermit()
{
    if (permits > 0)
        --permits;
}

void Seams::setUnexpectedHandler(std::function<void(const QString&)> handler)
{
    unexpected = std::move(handler);
}

bool Seams::mayOpenReal(const QString& what)
{
    // Without a handler everything opens, and no permit is spent.
    if (!unexpected)
        return true;
    if (permits > 0) {
        --permits;
        return true;
    }
    unexpected(what);
    return false;
}
