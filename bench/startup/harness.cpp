// Starts two programs in turn under the current X server and measures, for each start, the time
// from exec to its first top-level window being mapped, and its peak resident memory once
// shown. Prints the median of each and the ratios first/second.
//
//   startup-harness ROUNDS PROGRAM_A PROGRAM_B
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    long rssKb;
};

Sample runOnce(xcb_connection_t* x, xcb_window_t root, const char* program)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    while (ms < 0) {
        xcb_generic_event_t* event = xcb_wait_for_event(x);
        if (!event) {
            std::fprintf(stderr, "lost the X connection\n");
            std::exit(2);
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->event == root && !map->override_redirect)
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count();
        }
        free(event);
    }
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
    return {ms, usage.ru_maxrss};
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
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    std::vector<double> msA, msB;
    std::vector<long> kbA, kbB;
    runOnce(x, root, argv[2]); // warm the file cache for both
    runOnce(x, root, argv[3]);
    for (int i = 0; i < rounds; ++i) {
        const Sample a = runOnce(x, root, argv[2]);
        const Sample b = runOnce(x, root, argv[3]);
        msA.push_back(a.ms);
        msB.push_back(b.ms);
        kbA.push_back(a.rssKb);
        kbB.push_back(b.rssKb);
    }
    std::vector<double> timeRatios, memRatios;
    for (int i = 0; i < rounds; ++i) {
        timeRatios.push_back(msA[i] / msB[i]);
        memRatios.push_back(double(kbA[i]) / double(kbB[i]));
    }
    std::printf("rounds: %d, alternating\n", rounds);
    std::printf("exec to mapped: %s %.1f ms, %s %.1f ms (medians)\n", argv[2], median(msA), argv[3],
                median(msB));
    std::printf("peak RSS:       %s %ld KiB, %s %ld KiB (medians)\n", argv[2], median(kbA), argv[3],
                median(kbB));
    const auto verdict = [](double ratio) { return ratio <= 1.05 ? "within 1.05" : "OVER 1.05"; };
    std::printf("time ratio (median of per-round ratios): %.3f (%s)\n", median(timeRatios),
                verdict(median(timeRatios)));
    std::printf("memory ratio (median of per-round ratios): %.3f (%s)\n", median(memRatios),
                verdict(median(memRatios)));
    xcb_disconnect(x);
    return 0;
}
