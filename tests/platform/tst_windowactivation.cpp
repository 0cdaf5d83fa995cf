// Runs on an X server of its own (Xvfb) with a stand-in window manager on a second
// connection, which maps what it is asked to and records activation requests.
#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "XvfbServer.h"
#include "app/CorvaneApp.h"
#include "core/DaemonManager.h"
#include "platform/X11Desktop.h"
#include "ui/AuthKeyWindow.h"

#include <QApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Set by main() before the tests run; init() opens the window manager's connection with it.
std::string g_display;

} // namespace

// The application and the window manager share one thread. A window that is shown stays unmapped
// until serveWindowManager() has handled its request, so each wait for a window's state has to
// call that function on every try, not just once. init() claims the window manager's role on a new
// connection for each test, and cleanup() gives it up again.
class TestWindowActivation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void shownWindowAsksTheWindowManagerForActivation();
    void titleOnX11IsTheWindowsOwn();
    void trayColoursAreReadFromTheTray();

private:
    xcb_atom_t atom(const char* name) const;
    // Handles the window manager's events; true once an activation request arrived.
    void serveWindowManager();

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    std::shared_ptr<DaemonManager> m_manager;
    xcb_connection_t* m_wm = nullptr;
    // One _NET_ACTIVE_WINDOW message: the window to activate, and the kind of client that asks,
    // from the message's first data word. 1 is an ordinary application, 2 a pager.
    struct Request
    {
        xcb_window_t window;
        uint32_t source;
    };
    QList<Request> m_requests;
};

void TestWindowActivation::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, R"({"BackendState":"NeedsLogin"})");
    DaemonEnvironment env = m_sandbox->environment();
    // An hour between polls keeps the status from being fetched again in the middle of a test.
    env.timings.pollInterval = 3600s;
    m_manager = DaemonManager::create(env);
    QVERIFY(ControllerWait::settled(*m_manager));

    m_wm = xcb_connect(g_display.c_str(), nullptr);
    // xcb_connect() returns an object even when it fails, so the null check alone would miss a
    // refused connection.
    QVERIFY(m_wm && !xcb_connection_has_error(m_wm));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_wm)).data->root;
    // Redirect turns other clients' map and configure requests on the root's children into events
    // for this connection. The server grants it to one client at a time, which is what makes that
    // client the window manager.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's verdict, so the redirect is in force before a
    // test shows its first window.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(
            m_wm, xcb_change_window_attributes_checked(m_wm, root, XCB_CW_EVENT_MASK, &mask)),
        &std::free);
    QVERIFY2(!error, "another window manager holds the display");
}

void TestWindowActivation::cleanup()
{
    // The cast gives null for other widgets, and deleting null does nothing. The views go before
    // the manager they were shown with.
    for (QWidget* widget : QApplication::topLevelWidgets())
        delete qobject_cast<AuthKeyView*>(widget);
    m_manager.reset();
    m_client.reset();
    m_sandbox.reset();
    // Disconnecting releases the redirect, so the next init() can claim it.
    if (m_wm)
        xcb_disconnect(m_wm);
    m_wm = nullptr;
    m_requests.clear();
}

xcb_atom_t TestWindowActivation::atom(const char* name) const
{
    // The 0 lets the server create the atom if nobody has used the name yet. Replies come from
    // malloc, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_wm, xcb_intern_atom(m_wm, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void TestWindowActivation::serveWindowManager()
{
    // Looked up once for the whole run: atoms belong to the server, not to a connection, so the
    // value still holds after init() has reconnected.
    static const xcb_atom_t activeWindow = atom("_NET_ACTIVE_WINDOW");
    // Polling never blocks: the loop handles what has arrived and returns, leaving the thread to
    // Qt.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_wm)) {
        // The top bit marks events sent by another client, as activation requests are: 0xa1
        // becomes 0x21, XCB_CLIENT_MESSAGE. Without the mask they would fall through to the
        // default.
        switch (event->response_type & ~0x80) {
        case XCB_MAP_REQUEST:
            xcb_map_window(m_wm, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
            xcb_flush(m_wm);
            break;
        case XCB_CONFIGURE_REQUEST: {
            auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
            // Grants what was asked. The values have to stand in the order of the mask's bits: x,
            // y, width, height.
            const uint32_t values[] = {uint32_t(request->x), uint32_t(request->y), request->width,
                                       request->height};
            xcb_configure_window(m_wm, request->window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            xcb_flush(m_wm);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == activeWindow)
                m_requests.append({message->window, message->data.data32[0]});
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

void TestWindowActivation::shownWindowAsksTheWindowManagerForActivation()
{
    AuthKeyWindow::show(m_manager.get());
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<AuthKeyView*>(widget))
            window = widget;
    }
    QVERIFY(window);
    // A window's X id is the same on every connection, so it can be compared with what the window
    // manager receives.
    const auto id = static_cast<xcb_window_t>(window->winId());
    // As a pager would ask: the source that focus-stealing prevention lets through.
    const auto askedAsPager = [&] {
        serveWindowManager();
        return std::any_of(m_requests.cbegin(), m_requests.cend(),
                           [&](const Request& r) { return r.window == id && r.source == 2; });
    };
    // qWaitFor() runs Qt's events between tries, so the application's requests and the window
    // manager's answers take turns.
    QVERIFY(QTest::qWaitFor(askedAsPager, 10000));
    QVERIFY(window->isVisible());
}

// The xcb platform appends the application's display name to every title it sets.
void TestWindowActivation::titleOnX11IsTheWindowsOwn()
{
    CorvaneApp::setIdentity(u"1.2.3"_s);
    AuthKeyWindow::show(m_manager.get());
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<AuthKeyView*>(widget))
            window = widget;
    }
    QVERIFY(window);
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto title = [&]() -> QString {
        serveWindowManager();
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_wm,
                xcb_get_property(m_wm, 0, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
                nullptr),
            &std::free);
        // No reply means the request failed; a property not set yet gives a reply of length 0.
        // Both come out as an empty title, which the wait below takes as "not yet".
        if (!reply)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    };
    QVERIFY(QTest::qWaitFor([&] { return !title().isEmpty(); }, 10000));
    QCOMPARE(title(), u"Connect to Network"_s);
}

// A stand-in XEmbed tray: owns the tray selection, and sets the colour property when asked.
void TestWindowActivation::trayColoursAreReadFromTheTray()
{
    QVERIFY(!X11Desktop::systemTrayForeground());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_wm)).data;
    const xcb_window_t tray = xcb_generate_id(m_wm);
    // Never mapped: the window only has to exist, to own the selection and carry the colour
    // property.
    xcb_create_window(m_wm, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_wm, tray, atom("_NET_SYSTEM_TRAY_S0"), XCB_CURRENT_TIME);
    xcb_flush(m_wm);
    // Retried because the two sides use separate connections, and the server promises no order
    // between them.
    QTRY_VERIFY(X11Desktop::screenSelectionOwned("_NET_SYSTEM_TRAY_S"));
    QVERIFY(!X11Desktop::systemTrayForeground()); // a tray that names no colours

    // Foreground, error, warning, success: 16 bits a channel.
    const uint32_t colours[12] = {0x2e2e, 0x3434, 0x3636, 0xffff, 0,      0,
                                  0xffff, 0xffff, 0,      0,      0xffff, 0};
    // Four colours of three channels make the 12 values. The first three are the foreground, and
    // the high byte of each is the 8-bit channel: 0x2e2e gives 0x2e.
    xcb_change_property(m_wm, XCB_PROP_MODE_REPLACE, tray, atom("_NET_SYSTEM_TRAY_COLORS"),
                        XCB_ATOM_CARDINAL, 32, 12, colours);
    xcb_flush(m_wm);
    QTRY_COMPARE(X11Desktop::systemTrayForeground().value_or(QColor()), QColor(0x2e, 0x34, 0x36));
    // A selection loses its owner when the owning window is destroyed, so the tray is gone and its
    // colours with it.
    xcb_destroy_window(m_wm, tray);
    xcb_flush(m_wm);
    QTRY_VERIFY(!X11Desktop::systemTrayForeground());
}

int main(int argc, char* argv[])
{
    // Declared before the application, so the server is ended only after the application has
    // closed its connection.
    XvfbServer server;
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    g_display = server.display();
    // Never the user's display or session bus.
    qputenv("DISPLAY", QByteArray::fromStdString(g_display));
    // The platform and the display are read when QApplication is constructed, so the environment
    // must be complete before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qunsetenv("XAUTHORITY");
    QApplication app(argc, argv);
    TestWindowActivation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowactivation.moc"
