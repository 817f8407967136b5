#include "toolkit/seams.h"

#include <vector>

namespace {

int queued = 0;
int permits = 0;
std::function<void(const QString&)> unexpected;
std::vector<std::function<void()>>& queues()
{
    static std::vector<std::function<void()>> clears;
    return clears;
}

} // namespace

void Seams::onReset(std::function<void()> clearQueue)
{
    queues().push_back(std::move(clearQueue));
}

void Seams::reset()
{
    for (const auto& clear : queues())
        clear();
    queued = 0;
    permits = 0;
    unexpected = nullptr;
}

int Seams::pending()
{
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

void Seams::countAnswer(int delta)
{
    queued += delta;
}

bool Seams::mayOpenReal(const QString& what)
{
    if (!unexpected)
        return true;
    if (permits > 0) {
        --permits;
        return true;
    }
    unexpected(what);
    return false;
}
