// A mouse for the wayland tests, through the compositor's virtual-pointer interface:
//   quillet_wayland_pointer drag WIDTH HEIGHT X1 Y1 X2 Y2
// moves to (X1, Y1) in a layout of WIDTH × HEIGHT points, presses the left button, moves to
// (X2, Y2) in steps and releases it;
//   quillet_wayland_pointer move WIDTH HEIGHT X Y
// is one motion to (X, Y) and nothing else. Exit 0 when the compositor took every event.

#include "wayland-virtual-pointer-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/input-event-codes.h>

namespace {

// Filled by the registry listener during the first roundtrip in main; a member still null
// afterwards was not announced.
struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
};

// Runs once per announced interface, with main's Globals as `data`. The first seat is kept and
// later ones are passed over; both interfaces are bound at version 1.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *g = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
// Does nothing, but has to be there: libwayland aborts when an event arrives for a null listener
// entry.
void globalRemove(void *, wl_registry *, uint32_t) { }
const wl_registry_listener registryListener = { global, globalRemove };

// Event time in milliseconds: 12 s and 345678901 ns give 12345. The 32-bit value wraps after about
// 49 days.
uint32_t now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void pause(long milliseconds)
{
    // Split because nanosleep rejects a nanosecond part of a full second or more: 1500 becomes 1 s
    // and 500000000 ns.
    timespec t { milliseconds / 1000, (milliseconds % 1000) * 1000000 };
    nanosleep(&t, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // The counts include the program name and the mode, so the argv reads below stay in range for
    // either mode.
    const bool drag = argc == 8 && std::strcmp(argv[1], "drag") == 0;
    const bool move = argc == 6 && std::strcmp(argv[1], "move") == 0;
    if (!drag && !move) {
        std::fprintf(
            stderr, "usage: %s drag WIDTH HEIGHT X1 Y1 X2 Y2 | move WIDTH HEIGHT X Y\n", argv[0]);
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[2])), height = uint32_t(std::atoi(argv[3]));
    const int x1 = std::atoi(argv[4]), y1 = std::atoi(argv[5]);
    const int x2 = drag ? std::atoi(argv[6]) : x1, y2 = drag ? std::atoi(argv[7]) : y1;

    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    Globals g;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    // The announcements are handled inside this call, so g can be read once it returns.
    wl_display_roundtrip(display);
    if (!g.manager) {
        std::fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    // The protocol accepts a null seat, which is why the manager alone is checked above.
    zwlr_virtual_pointer_v1 *pointer
        = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);

    // One motion in a frame of its own. The roundtrip waits until the compositor has handled it,
    // and the pause gives the client under the pointer time to react.
    const auto moveTo = [&](int x, int y) {
        zwlr_virtual_pointer_v1_motion_absolute(
            pointer, now(), uint32_t(x), uint32_t(y), width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        pause(20);
    };
    const auto button = [&](bool down) {
        zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT,
            down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        pause(50);
    };

    moveTo(x1, y1);
    if (drag) {
        button(true);
        constexpr int kSteps = 8;
        // Multiplies before dividing, so the last step lands exactly on the target: from 100 to
        // 150 the first stop is 106 and the eighth 150.
        for (int i = 1; i <= kSteps; ++i)
            moveTo(x1 + (x2 - x1) * i / kSteps, y1 + (y2 - y1) * i / kSteps);
        button(false);
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    if (g.seat)
        wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    // A protocol error is fatal to the connection and sticks, so this last roundtrip also reports
    // a failure from any earlier request. It has to come before the disconnect, which frees the
    // display.
    const int result = wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return result < 0 ? 1 : 0;
}
