// Starts two programs in turn under the current X server and measures, for each start, the time
// from exec to its first top-level window being mapped, the time until it has answered a
// window manager's ping sent once it is mapped (it has handled what came before, its work after
// the first paint included), the processor time it took until it was ended and its peak
// resident memory once shown. Prints the median of each and the ratios first/second.
//
//   startup-harness ROUNDS PROGRAM_A PROGRAM_B
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Sample
{
    double ms;
    double readyMs;
    double cpuMs;
    long rssKb;
};

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sends the window _NET_WM_PING twice, the second once the first is answered: the program
// answers in the order its input came, and between the two it runs what it had queued
// meanwhile. Returns when the second answer is back.
void ping(xcb_connection_t* x, xcb_window_t window)
{
    static const xcb_atom_t protocols = atom(x, "WM_PROTOCOLS");
    static const xcb_atom_t netWmPing = atom(x, "_NET_WM_PING");
    for (uint32_t stamp = 1; stamp <= 2; ++stamp) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = netWmPing;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        xcb_send_event(x, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&message));
        xcb_flush(x);
        for (bool answered = false; !answered;) {
            xcb_generic_event_t* event = xcb_wait_for_event(x);
            if (!event) {
                std::fprintf(stderr, "lost the X connection\n");
                std::exit(2);
            }
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
                answered = answer->type == protocols && answer->data.data32[0] == netWmPing &&
                           answer->data.data32[1] == stamp;
            }
            free(event);
        }
    }
}

Sample runOnce(xcb_connection_t* x, xcb_window_t root, const char* program)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    xcb_window_t window = XCB_WINDOW_NONE;
    while (ms < 0) {
        xcb_generic_event_t* event = xcb_wait_for_event(x);
        if (!event) {
            std::fprintf(stderr, "lost the X connection\n");
            std::exit(2);
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->event == root && !map->override_redirect) {
                ms = msSince(start);
                window = map->window;
            }
        }
        free(event);
    }
    ping(x, window);
    const double readyMs = msSince(start);
    // Let it paint and settle, then end it and read its peak memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // Drain the unmap and destroy events of this run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (xcb_generic_event_t* event = xcb_poll_for_event(x))
        free(event);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return {ms, readyMs, cpuMs, usage.ru_maxrss};
}

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM_A PROGRAM_B\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Map events of the programs' windows, and their answers to pings, which go to the root
    // window for StructureNotify.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<double> msA, msB, readyA, readyB, cpuA, cpuB;
    std::vector<long> kbA, kbB;
    runOnce(x, root, argv[2]); // warm the file cache for both
    runOnce(x, root, argv[3]);
    for (int i = 0; i < rounds; ++i) {
        const Sample a = runOnce(x, root, argv[2]);
        const Sample b = runOnce(x, root, argv[3]);
        msA.push_back(a.ms);
        msB.push_back(b.ms);
        readyA.push_back(a.readyMs);
        readyB.push_back(b.readyMs);
        cpuA.push_back(a.cpuMs);
        cpuB.push_back(b.cpuMs);
        kbA.push_back(a.rssKb);
        kbB.push_back(b.rssKb);
    }
    std::vector<double> timeRatios, readyRatios, cpuRatios, memRatios;
    for (int i = 0; i < rounds; ++i) {
        timeRatios.push_back(msA[i] / msB[i]);
        readyRatios.push_back(readyA[i] / readyB[i]);
        cpuRatios.push_back(cpuA[i] / cpuB[i]);
        memRatios.push_back(double(kbA[i]) / double(kbB[i]));
    }
    std::printf("rounds: %d, alternating\n", rounds);
    std::printf("exec to mapped: %s %.1f ms, %s %.1f ms (medians)\n", argv[2], median(msA), argv[3],
                median(msB));
    std::printf("exec to ready:  %s %.1f ms, %s %.1f ms (medians)\n", argv[2], median(readyA),
                argv[3], median(readyB));
    std::printf("processor time: %s %.1f ms, %s %.1f ms (medians)\n", argv[2], median(cpuA),
                argv[3], median(cpuB));
    std::printf("peak RSS:       %s %ld KiB, %s %ld KiB (medians)\n", argv[2], median(kbA), argv[3],
                median(kbB));
    const auto verdict = [](double ratio) { return ratio <= 1.05 ? "within 1.05" : "OVER 1.05"; };
    std::printf("time ratio (median of per-round ratios): %.3f (%s)\n", median(timeRatios),
                verdict(median(timeRatios)));
    std::printf("ready ratio (median of per-round ratios): %.3f (%s)\n", median(readyRatios),
                verdict(median(readyRatios)));
    std::printf("processor time ratio (median of per-round ratios): %.3f (%s)\n", median(cpuRatios),
                verdict(median(cpuRatios)));
    std::printf("memory ratio (median of per-round ratios): %.3f (%s)\n", median(memRatios),
                verdict(median(memRatios)));
    xcb_disconnect(x);
    return 0;
}
