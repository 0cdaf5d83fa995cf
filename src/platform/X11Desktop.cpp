/*
 * Sends raw XCB requests over the connection Qt already holds. Most functions fetch it with
 * connection(), give up with an empty or false answer when there is none, look up atoms by name
 * and then send their request. Reads wait for the server's reply, which ReplyPtr frees; property
 * writes, messages and ungrabs await none, so they end in a flush that empties XCB's buffer. Atoms
 * are looked up anew on each call; only the XWayland answer is cached.
 */
#include "platform/X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#ifdef CORVANE_LINUX_DESKTOP
#if !QT_CONFIG(xcb)
#error "The X11 requests go through Qt's own xcb connection: Qt needs its xcb platform"
#endif
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#endif

#ifdef CORVANE_LINUX_DESKTOP
namespace {

// Null before the application object exists and on platforms other than xcb, where Qt offers no
// X11 interface. Qt owns the connection, so nothing here closes it.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Waits for one round trip. With onlyIfExists the server does not create a missing atom, and
// XCB_ATOM_NONE means that no client has named it yet. In either mode a failed request gives
// XCB_ATOM_NONE too.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name, bool onlyIfExists)
{
    const auto cookie = xcb_intern_atom(c, onlyIfExists, uint16_t(name.size()), name.constData());
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The screen number of DISPLAY (":1.2" is screen 2), as the X libraries read it.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // Searching after the colon skips dots in a host name: "a.b:1" has none left and gives screen
    // 0, "a.b:1.2" gives 2.
    const int dot = display.indexOf('.', colon + 1);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

} // namespace
#endif

bool X11Desktop::isActive()
{
#ifdef CORVANE_LINUX_DESKTOP
    return connection() != nullptr;
#else
    return false;
#endif
}

bool X11Desktop::isXWayland()
{
#ifdef CORVANE_LINUX_DESKTOP
    // The static keeps the first answer, also a false given before the application exists, so the
    // first call belongs after its creation.
    static const bool xwayland = [] {
        xcb_connection_t* c = connection();
        if (!c)
            return false;
        // XWayland names itself with an extension from version 23 on; before, only the
        // session's Wayland display tells.
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            return true;
        static constexpr char name[] = "XWAYLAND";
        const auto cookie = xcb_query_extension(c, sizeof(name) - 1, name);
        ReplyPtr<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(c, cookie, nullptr),
                                                    &std::free);
        return reply && reply->present;
    }();
    return xwayland;
#else
    return false;
#endif
}

bool X11Desktop::screenSelectionOwned(const QByteArray& prefix)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, prefix + QByteArray::number(displayScreen()), false);
    if (selection == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_selection_owner(c, selection);
    ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, cookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
#else
    Q_UNUSED(prefix);
    return false;
#endif
}

std::optional<QColor> X11Desktop::systemTrayForeground()
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t selection = atom(
        c, QByteArrayLiteral("_NET_SYSTEM_TRAY_S") + QByteArray::number(displayScreen()), true);
    const xcb_atom_t colors = atom(c, QByteArrayLiteral("_NET_SYSTEM_TRAY_COLORS"), true);
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE)
        return std::nullopt;
    ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr),
        &std::free);
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    // Twelve cardinals of 16-bit channels: the foreground, error, warning and success colours.
    const auto cookie = xcb_get_property(c, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr),
                                             &std::free);
    // The length is in bytes, so 12 asks for three 32-bit values, the foreground alone; the 12 in
    // the request above counts 32-bit units.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 12)
        return std::nullopt;
    const auto* rgb = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return QColor::fromRgba64(quint16(rgb[0]), quint16(rgb[1]), quint16(rgb[2]));
#else
    return std::nullopt;
#endif
}

#ifdef CORVANE_LINUX_DESKTOP
namespace {

// One bar's strut as rectangles of the root, which is rootSize large.
void addStrut(QList<QRect>& areas, const uint32_t* v, bool partial, QSize rootSize)
{
    const int w = rootSize.width();
    const int h = rootSize.height();
    // Values a client sets: bounded by the root before any sum.
    const auto at = [&](int i, int limit) {
        // Compared as unsigned before the cast: 0xFFFFFFFF on a root 1920 wide becomes 1920, not
        // -1.
        return int(std::min<uint32_t>(v[i], uint32_t(limit)));
    };
    const int left = at(0, w), right = at(1, w), top = at(2, h), bottom = at(3, h);
    const auto span = [&](int start, int end, int limit) {
        // A plain strut has four values and spans the whole edge, so v is not read past index 3. A
        // partial one names its first and last pixel along the edge.
        return partial ? std::pair(at(start, limit), at(end, limit)) : std::pair(0, limit - 1);
    };
    if (left > 0) {
        const auto [y0, y1] = span(4, 5, h);
        areas.append(QRect(QPoint(0, y0), QPoint(left - 1, y1)));
    }
    if (right > 0) {
        const auto [y0, y1] = span(6, 7, h);
        areas.append(QRect(QPoint(w - right, y0), QPoint(w - 1, y1)));
    }
    if (top > 0) {
        const auto [x0, x1] = span(8, 9, w);
        areas.append(QRect(QPoint(x0, 0), QPoint(x1, top - 1)));
    }
    if (bottom > 0) {
        const auto [x0, x1] = span(10, 11, w);
        // QRect takes both corners as inside, hence the -1: a bottom strut of 40 on a 1920x1080
        // root, from x 0 to 1919, covers rows 1040 to 1079 and is 1920x40.
        areas.append(QRect(QPoint(x0, h - bottom), QPoint(x1, h - 1)));
    }
}

} // namespace
#endif

QList<QRect> X11Desktop::reservedAreas()
{
    QList<QRect> areas;
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c)
        return areas;
    const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!roots.rem)
        return areas;
    const xcb_screen_t* screen = roots.data;
    const QSize rootSize(screen->width_in_pixels, screen->height_in_pixels);
    const xcb_atom_t partialAtom = atom(c, QByteArrayLiteral("_NET_WM_STRUT_PARTIAL"), true);
    const xcb_atom_t strutAtom = atom(c, QByteArrayLiteral("_NET_WM_STRUT"), true);
    if (partialAtom == XCB_ATOM_NONE && strutAtom == XCB_ATOM_NONE)
        return areas;

    const auto children = [c](xcb_window_t parent) {
        std::vector<xcb_window_t> windows;
        // A window can close between two requests; its tree is then null and the list stays empty.
        // The ids are copied because the list points into the reply, which is freed on return.
        ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* list = xcb_query_tree_children(tree.get());
            windows.assign(list, list + xcb_query_tree_children_length(tree.get()));
        }
        return windows;
    };
    // Bars stand at the root, or in a frame of a reparenting window manager.
    std::vector<xcb_window_t> candidates;
    // Unmapped top-level windows are left out together with their children. The search goes one
    // level below, and those inner windows are not checked for being mapped.
    for (xcb_window_t top : children(screen->root)) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr),
            &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        candidates.push_back(top);
        for (xcb_window_t inner : children(top))
            candidates.push_back(inner);
    }
    for (xcb_window_t window : candidates) {
        // The partial strut comes first, and the break below stops at the first usable one, so a
        // bar that sets both is counted once.
        for (const auto& [property, count] :
             {std::pair(partialAtom, 12u), std::pair(strutAtom, 4u)}) {
            if (property == XCB_ATOM_NONE)
                continue;
            const auto cookie =
                xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, count);
            ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                     &std::free);
            // A window without the property answers with format 0. A full partial strut is 12
            // values of 4 bytes, 48 in all; with anything shorter the plain strut gets its turn.
            if (!reply || reply->format != 32 ||
                xcb_get_property_value_length(reply.get()) < int(count * 4))
                continue;
            addStrut(areas, static_cast<const uint32_t*>(xcb_get_property_value(reply.get())),
                     count == 12, rootSize);
            break;
        }
    }
#endif
    return areas;
}

void X11Desktop::requestActiveWindow(QWindow* window)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_atom_t activeWindow = atom(c, QByteArrayLiteral("_NET_ACTIVE_WINDOW"), true);
    if (activeWindow == XCB_ATOM_NONE)
        return; // the window manager does not support it
    const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!roots.rem)
        return;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The window to activate, which must not be null; the event itself goes to the root, where the
    // window manager listens.
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = activeWindow;
    event.data.data32[0] = 2; // source: a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // The window manager is the client that selects substructure redirection on the root, so this
    // mask makes the server deliver the message to it.
    xcb_send_event(c, 0, roots.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}

void X11Desktop::skipTaskbarAndPager(QWindow* window)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, QByteArrayLiteral("_NET_WM_STATE"), false);
    const xcb_atom_t wanted[] = {atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_TASKBAR"), false),
                                 atom(c, QByteArrayLiteral("_NET_WM_STATE_SKIP_PAGER"), false)};
    // The property is replaced as a whole below, so the states already there are read first and
    // carried over. The limit is 1024 units of 32 bits, one atom each.
    const auto cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr),
                                             &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    // Only missing atoms are added, so a second call writes the same list again.
    for (xcb_atom_t a : wanted) {
        if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}

bool X11Desktop::grabPointerOutside(QWindow* window)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    // Asynchronous modes leave pointer and keyboard events flowing; a synchronous grab would
    // freeze them until a further request lets them go on.
    const auto cookie = xcb_grab_pointer(
        c, 1 /* owner_events: our own windows get their events as usual */,
        static_cast<xcb_window_t>(window->winId()),
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
        XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    ReplyPtr<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(c, cookie, nullptr),
                                             &std::free);
    // A null reply is a request error; a status other than success means the server refused, for
    // instance because the window is not viewable.
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
#else
    Q_UNUSED(window);
    return false;
#endif
}

void X11Desktop::ungrabPointer()
{
#ifdef CORVANE_LINUX_DESKTOP
    if (xcb_connection_t* c = connection()) {
        // Releases a grab this client holds and does nothing if it holds none, so it needs no
        // check of what grabPointerOutside() returned.
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
#endif
}

bool X11Desktop::grabKeyboard(QWindow* window)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    // The time comes before the two modes here, while xcb_grab_pointer takes it last. The answer
    // is awaited, so after true the grab already holds.
    const auto cookie =
        xcb_grab_keyboard(c, 1 /* owner_events */, static_cast<xcb_window_t>(window->winId()),
                          XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ReplyPtr<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(c, cookie, nullptr),
                                              &std::free);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
#else
    Q_UNUSED(window);
    return false;
#endif
}

void X11Desktop::ungrabKeyboard()
{
#ifdef CORVANE_LINUX_DESKTOP
    if (xcb_connection_t* c = connection()) {
        // The pointer grab is separate and stays; a caller that took both must release both.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
#endif
}

void X11Desktop::setNormalWindowType(QWindow* window)
{
#ifdef CORVANE_LINUX_DESKTOP
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t type = atom(c, QByteArrayLiteral("_NET_WM_WINDOW_TYPE"), false);
    const xcb_atom_t normal = atom(c, QByteArrayLiteral("_NET_WM_WINDOW_TYPE_NORMAL"), false);
    // Replacing drops the types the property held, leaving normal as its single entry.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), type,
                        XCB_ATOM_ATOM, 32, 1, &normal);
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}
