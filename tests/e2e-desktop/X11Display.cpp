/*
 * Reads the window tree, window properties and root-window pixels of an X server over one xcb
 * connection. read() holds the server grabbed while walk() descends from the root, adds each
 * viewable window and has describe() fill in its class, name, types and states through property().
 * Atoms are looked up in both directions and cached for the life of the connection, since each
 * lookup costs a round trip. grab() is separate: it copies a clipped part of the screen into a
 * QImage. A failed connection leaves m_root at 0, which makes read() and grab() return empty
 * results.
 */
#include "X11Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies allocated with malloc, so they must be released with free, not delete.
struct FreeReply
{
    void operator()(void* reply) const { std::free(reply); }
};
template<class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

bool X11Window::isMenu() const
{
    static const QStringList menuTypes = {QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                          QStringLiteral("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                          QStringLiteral("_NET_WM_WINDOW_TYPE_MENU")};
    // Override-redirect alone is enough, whatever the type, so a tooltip shown that way passes as
    // well.
    return overrideRedirect || std::any_of(types.cbegin(), types.cend(), [](const QString& type) {
               return menuTypes.contains(type);
           });
}

QList<X11Window> X11Reading::ofInstance(const QString& instance) const
{
    QList<X11Window> found;
    for (const X11Window& window : windows) {
        if (window.instance == instance)
            found.append(window);
    }
    return found;
}

std::optional<X11Window> X11Reading::byId(quint32 id) const
{
    for (const X11Window& window : windows) {
        if (window.id == id)
            return window;
    }
    return std::nullopt;
}

X11Display::X11Display(const QString& display)
{
    // xcb_connect returns an object even when it fails, which is why the destructor disconnects
    // without a check.
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_screenSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
}

X11Display::~X11Display()
{
    xcb_disconnect(m_connection);
}

// Creates the atom if the server has none of that name. A failed request gives 0, and that 0 is
// cached too.
quint32 X11Display::atom(const char* name)
{
    const auto known = m_atoms.constFind(name);
    if (known != m_atoms.cend())
        return *known;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr));
    const quint32 value = reply ? reply->atom : 0;
    m_atoms.insert(name, value);
    return value;
}

// Takes the raw value of an atom-list property, 4 bytes per atom: 8 bytes give two names. An atom
// whose name cannot be read yields an empty string, so positions still match the property.
QStringList X11Display::atomNames(const QByteArray& atoms)
{
    QStringList names;
    const auto* values = reinterpret_cast<const xcb_atom_t*>(atoms.constData());
    for (qsizetype i = 0; i < atoms.size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
        auto known = m_atomNames.constFind(values[i]);
        if (known == m_atomNames.cend()) {
            Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(
                m_connection, xcb_get_atom_name(m_connection, values[i]), nullptr));
            const QString name =
                reply ? QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                            xcb_get_atom_name_name_length(reply.get()))
                      : QString();
            known = m_atomNames.insert(values[i], name);
        }
        names.append(*known);
    }
    return names;
}

// Empty when the property is missing, and also when it has another type, because the server then
// sends no value. The length limit counts 4-byte units: 4096 of them are 16384 bytes, and anything
// beyond is cut off.
QByteArray X11Display::property(quint32 window, const char* name, quint32 type)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(name), type, 0, 4096),
        nullptr));
    if (!reply || reply->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

void X11Display::describe(X11Window& window)
{
    const QByteArray wmClass = property(window.id, "WM_CLASS", XCB_ATOM_STRING);
    // WM_CLASS holds two NUL-terminated strings, instance then class: "panel\0Panel\0" gives
    // "panel".
    window.instance = QString::fromLatin1(wmClass.left(wmClass.indexOf('\0')));
    QByteArray name = property(window.id, "_NET_WM_NAME", atom("UTF8_STRING"));
    if (name.isEmpty())
        name = property(window.id, "WM_NAME", XCB_ATOM_STRING);
    window.name = QString::fromUtf8(name);
    window.types = atomNames(property(window.id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM));
    window.states = atomNames(property(window.id, "_NET_WM_STATE", XCB_ATOM_ATOM));
}

// Depth first, with each window appended before its own children. origin is the parent's inner
// corner in root coordinates, from which X measures the children's positions.
void X11Display::walk(quint32 parent, QPoint origin, X11Reading& reading)
{
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Ask about all children at once, then read the answers: one round trip per level.
    std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
    std::vector<xcb_get_geometry_cookie_t> geometries(count);
    for (int i = 0; i < count; ++i) {
        attributes[i] = xcb_get_window_attributes(m_connection, children[i]);
        geometries[i] = xcb_get_geometry(m_connection, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attribute(
            xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, geometries[i], nullptr));
        // Both replies are fetched before this test, so none is left waiting on the connection.
        // Skipping a window also skips its subtree, since nothing below an unviewable window is
        // viewable.
        if (!attribute || !geometry || attribute->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        X11Window window;
        window.id = children[i];
        window.overrideRedirect = attribute->override_redirect;
        // X gives the position of the border's outer corner. With the parent's inside at (100,
        // 50), a child at (10, 5) with a border of 2 has its inside at (112, 57).
        const QPoint inside = origin + QPoint(geometry->x + geometry->border_width,
                                              geometry->y + geometry->border_width);
        window.rect = QRect(inside, QSize(geometry->width, geometry->height));
        describe(window);
        reading.windows.append(window);
        walk(window.id, inside, reading);
    }
}

X11Reading X11Display::read()
{
    X11Reading reading;
    if (!isConnected())
        return reading;
    // Other clients' requests wait from here to the ungrab, the app's and the panel's included, so
    // no path between the two may return early.
    xcb_grab_server(m_connection);
    walk(m_root, QPoint(0, 0), reading);
    const QByteArray clients = property(m_root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    const auto* ids = reinterpret_cast<const xcb_window_t*>(clients.constData());
    for (qsizetype i = 0; i < clients.size() / qsizetype(sizeof(xcb_window_t)); ++i)
        reading.clientList.append(ids[i]);
    xcb_ungrab_server(m_connection);
    // xcb buffers requests; without the flush the ungrab could stay unsent and the whole desktop
    // would hang until the next request.
    xcb_flush(m_connection);
    return reading;
}

QImage X11Display::grab(const QRect& wanted)
{
    // The server rejects an area that reaches outside the root window. Because of the clipping the
    // picture can be smaller than asked for, with its origin at the clipped corner.
    const QRect rect = wanted & QRect(QPoint(0, 0), m_screenSize);
    if (!isConnected() || rect.isEmpty())
        return {};
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(m_connection,
                            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, rect.x(),
                                          rect.y(), rect.width(), rect.height(), ~0u),
                            nullptr));
    // Xvfb's 24-bit screens store a pixel in 32 bits, blue first: Qt's RGB32.
    if (!reply || reply->depth != 24 ||
        xcb_get_image_data_length(reply.get()) != rect.width() * rect.height() * 4)
        return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply.get());
    for (int y = 0; y < rect.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Rows arrive without padding at 4 bytes a pixel: in a picture 10 wide, row 3 starts at
        // byte 120. The target goes through scanLine() because QImage determines its own row
        // stride.
        std::memcpy(line, data + y * rect.width() * 4, rect.width() * 4);
        for (int x = 0; x < rect.width(); ++x)
            line[x] |= 0xff000000u; // X leaves the unused byte zero; Qt reads it as alpha
    }
    return image;
}
