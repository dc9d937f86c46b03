// The window manager's ping (_NET_WM_PING) for the Xvfb tests: whether a window answers it.
//
//   wm_ping ping WINDOW TIMEOUT_MS
//       sends a ping to the window and waits for its answer on the root window;
//   wm_ping watch WINDOW TIMEOUT_MS READY_FILE
//       waits for the window's answer to a ping of someone else (the window manager's), after creating
//       READY_FILE once it listens.
//
// Exit status: 0 answered, 1 no answer in time, 2 the window does not take pings or another error.

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

struct Disconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t Intern(xcb_connection_t* connection, const char* name)
{
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Whether the window lists the protocol in its WM_PROTOCOLS.
bool TakesProtocol(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
                   xcb_atom_t protocol)
{
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == protocol)
            return true;
    return false;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: wm_ping ping WINDOW TIMEOUT_MS | wm_ping watch WINDOW TIMEOUT_MS READY_FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage();
    const std::string mode = argv[1];
    const bool watch = mode == "watch";
    if ((mode != "ping" && !watch) || (watch && argc < 5))
        return Usage();
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
    const std::chrono::milliseconds timeout(std::strtol(argv[3], nullptr, 10));

    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "wm_ping: cannot connect to the display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t protocols = Intern(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Intern(c, "_NET_WM_PING");
    if (!TakesProtocol(c, window, protocols, ping)) {
        std::fprintf(stderr, "wm_ping: window 0x%x does not take _NET_WM_PING\n", window);
        return 2;
    }

    // The answer goes to the root window, to those who listen for its structure events.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server listens for us from here on.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto start = Clock::now();
    const auto stamp = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count() | 1);
    if (watch) {
        std::ofstream(argv[4]).put('\n');
    } else {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (ReplyPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (answer->window != root || answer->type != protocols || answer->data.data32[0] != ping ||
                answer->data.data32[2] != window)
                continue;
            if (!watch && answer->data.data32[1] != stamp)
                continue;
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            std::printf("answered after %lld ms\n", static_cast<long long>(waited.count()));
            return 0;
        }
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "wm_ping: the connection to the display broke\n");
            return 2;
        }
        const auto left =
            timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (left.count() <= 0) {
            std::printf("no answer within %lld ms\n", static_cast<long long>(timeout.count()));
            return 1;
        }
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left.count()));
    }
}
