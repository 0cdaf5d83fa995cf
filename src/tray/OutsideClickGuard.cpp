#include "tray/OutsideClickGuard.h"

#include "platform/X11Desktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Clear, above everything, never focused; reports a whole click (press and release) on itself.
class OutsideCover : public QWidget
{
public:
    explicit OutsideCover(std::function<void(QPoint)> clicked)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          m_clicked(std::move(clicked))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        winId();
    }

    // Without an alpha channel the cover would hide the desktop.
    bool isClear() const { return windowHandle() && windowHandle()->format().hasAlpha(); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (std::exchange(m_pressed, false))
            m_clicked(event->globalPosition().toPoint());
    }

private:
    std::function<void(QPoint)> m_clicked;
    bool m_pressed = false;
};

} // namespace

OutsideClickGuard::OutsideClickGuard(QWidget* panel, bool unmanaged, Timings timings)
    : QObject(panel), m_panel(panel), m_unmanaged(unmanaged), m_timings(timings)
{
    m_grabRetry.setInterval(m_timings.grabRetry);
    connect(&m_grabRetry, &QTimer::timeout, this, &OutsideClickGuard::grabOutsideClicks);
}

OutsideClickGuard::OutsideClickGuard(QWidget* panel, bool unmanaged)
    : OutsideClickGuard(panel, unmanaged, Timings{})
{}

OutsideClickGuard::~OutsideClickGuard() = default;

void OutsideClickGuard::arm()
{
    if (!m_armed)
        qApp->installEventFilter(this);
    m_armed = true;
    coverOutside();
    if (X11Desktop::isActive() && (!m_grabbed || (m_unmanaged && !m_keyboardGrabbed)))
        startGrabbing();
}

void OutsideClickGuard::disarm()
{
    if (!m_armed)
        return;
    m_armed = false;
    m_grabRetry.stop();
    if (m_cover)
        m_cover->hide();
    qApp->removeEventFilter(this);
    m_outsidePress = false;
    m_popoverClosedOutside = false;
    // The server ends a grab whose window unmaps; ending it here as well must not end a
    // popover's.
    if (!QApplication::activePopupWidget()) {
        if (m_grabbed)
            X11Desktop::ungrabPointer();
        if (m_keyboardGrabbed)
            X11Desktop::ungrabKeyboard();
    }
    m_grabbed = false;
    m_keyboardGrabbed = false;
}

void OutsideClickGuard::startGrabbing()
{
    const auto tries =
        m_timings.grabFor / std::max(m_timings.grabRetry, std::chrono::milliseconds(1));
    m_grabTriesLeft = int(tries);
    m_grabRetry.start();
}

void OutsideClickGuard::grabOutsideClicks()
{
    if (!m_armed || !m_panel->isVisible() || m_grabTriesLeft-- <= 0) {
        m_grabRetry.stop();
        return;
    }
    // A popover holds the grab while it is open.
    if (QApplication::activePopupWidget())
        return;
    QWindow* window = m_panel->windowHandle();
    if (!m_grabbed)
        m_grabbed = X11Desktop::grabPointerOutside(window);
    // No window manager gives an unmanaged window the focus: it takes the keys itself.
    if (m_unmanaged && !m_keyboardGrabbed)
        m_keyboardGrabbed = X11Desktop::grabKeyboard(window);
    if (m_grabbed && (m_keyboardGrabbed || !m_unmanaged))
        m_grabRetry.stop();
}

void OutsideClickGuard::coverOutside()
{
    if (!m_armed || !m_panel->isVisible() || !X11Desktop::isXWayland())
        return;
    if (!m_cover) {
        auto cover = std::make_unique<OutsideCover>([this](QPoint at) {
            if (m_armed && m_panel->isVisible() && !overOwnWindow(at))
                Q_EMIT userLeft();
        });
        if (!cover->isClear())
            return;
        m_cover = std::move(cover);
    }
    // One window over every monitor where Qt's pixels are the screen's: with a monitor scaled,
    // each keeps its corner in device pixels and its size in Qt's, and one window spanning
    // them would put its holes beside the windows they are for. There the cover lies over the
    // panel's monitor alone.
    const QScreen* screen = m_panel->screen();
    const auto screens = QGuiApplication::screens();
    const bool unscaled = std::all_of(screens.cbegin(), screens.cend(), [](const QScreen* s) {
        return s->devicePixelRatio() == 1.0;
    });
    const QRect desktop = !screen                           ? QRect()
                          : unscaled || screens.size() == 1 ? screen->virtualGeometry()
                                                            : screen->geometry();
    if (desktop.isEmpty())
        return;
    // Holes for the panel and every other window of ours (its popovers, a menu): a compositor
    // may stack the cover above one of them, and a click there is not outside.
    QRegion open(0, 0, desktop.width(), desktop.height());
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window != m_cover.get() && window->isVisible())
            open -= window->frameGeometry().translated(-desktop.topLeft());
    }
    m_cover->setGeometry(desktop);
    m_cover->setMask(open);
    m_cover->show();
}

// On the application while armed: the panel's own events and every window's.
bool OutsideClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_armed)
        return false;
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // Under the grab, a press outside every window of ours lands here, outside the
            // panel's rectangle. One over a popover of the panel is the popover's, wherever the
            // window system sent it.
            const auto* press = static_cast<QMouseEvent*>(event);
            if (!m_panel->rect().contains(press->position().toPoint()) &&
                !overOwnWindow(press->globalPosition().toPoint())) {
                m_outsidePress = true;
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // Closed on the release, still under the grab: the window beneath (the tray icon,
            // often) sees neither half of the click.
            if (std::exchange(m_outsidePress, false)) {
                event->accept();
                if (m_panel->isVisible())
                    Q_EMIT userLeft();
                return true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_cover && m_cover->isVisible())
                coverOutside();
            break;
        case QEvent::ActivationChange:
            // Unmanaged under XWayland, the compositor's window manager takes back the X focus
            // we set at once: the grabs and the cover stand for focus there.
            if (m_panel->isVisible() && !m_unmanaged && !m_panel->isActiveWindow()) {
                // Let activation settle: a popover of the panel takes it for a moment.
                QTimer::singleShot(0, this, &OutsideClickGuard::closeIfFocusLeft);
            }
            break;
        default:
            break;
        }
        return false;
    }
    if (!m_panel->isVisible())
        return false;
    if (m_cover && m_cover->isVisible() && watched->isWidgetType()) {
        if (event->type() == QEvent::MouseButtonPress && QApplication::activePopupWidget()) {
            // Qt hands an open popover every press and closes it on one outside it, which
            // leaves only the release to the cover, and Qt drops that one before the cover.
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            m_popoverClosedOutside = !m_panel->frameGeometry().contains(at) && !overOwnWindow(at);
        }
    } else if (m_cover && watched == m_cover->windowHandle() &&
               event->type() == QEvent::MouseButtonRelease &&
               std::exchange(m_popoverClosedOutside, false) && !QApplication::activePopupWidget()) {
        // Only once the press has closed the popover: a compositor may stack the cover over
        // it, and a click on one of its lines then comes by the cover as well.
        Q_EMIT userLeft();
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow())
        return false;
    // A popover grows as its list fills: its hole in the cover grows with it, or a click on
    // its lower lines would be the cover's.
    const bool reshaped = event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                          event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (reshaped && widget != m_cover.get() && m_cover && m_cover->isVisible())
        coverOutside();
    if (event->type() == QEvent::Hide && widget->windowType() == Qt::Popup) {
        // A popover closing ends the grabs with it (Qt ungrabs): take them back at once.
        // Unmanaged, the panel has no focus to fall back on, and a key in the meantime is lost.
        if (X11Desktop::isActive()) {
            m_grabbed = false;
            m_keyboardGrabbed = false;
            startGrabbing();
            grabOutsideClicks();
        }
    } else if (event->type() == QEvent::Show && !isOwnWindow(widget)) {
        Q_EMIT otherWindowOpening();
    }
    return false;
}

bool OutsideClickGuard::overOwnWindow(QPoint global) const
{
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window != m_panel && window != m_cover.get() && window->isVisible() &&
            window->frameGeometry().contains(global))
            return true;
    }
    return false;
}

bool OutsideClickGuard::isOwnWindow(const QWidget* widget) const
{
    // Menus, popovers and tooltips come and go over the panel; windows of its own (a popover
    // parented to it) and the cover belong to it.
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return true;
    default:
        break;
    }
    if (widget == m_cover.get())
        return true;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == m_panel)
            return true;
    }
    return false;
}

void OutsideClickGuard::closeIfFocusLeft()
{
    if (!m_armed || !m_panel->isVisible() || m_panel->isActiveWindow() || focusStaysWithPanel())
        return;
    Q_EMIT userLeft();
}

bool OutsideClickGuard::focusStaysWithPanel() const
{
    if (QApplication::activePopupWidget())
        return true;
    // A window of the panel's own (a popover parented to it) keeps the panel open.
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == m_panel)
            return true;
    }
    return false;
}
