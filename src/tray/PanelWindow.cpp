#include "tray/PanelWindow.h"

#include "core/ProductName.h"
#include "platform/X11Desktop.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <utility>

namespace {

// Clear, above everything, never focused; reports a whole click (press and release) on itself.
class OutsideCover : public QWidget
{
public:
    explicit OutsideCover(std::function<void()> clicked)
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
            m_clicked();
    }

private:
    std::function<void()> m_clicked;
    bool m_pressed = false;
};

// A window to screen readers, not a plain container. Its name carries what the content
// describes itself as (the connection state): a reader says it as the panel opens, before the
// focused line.
class PanelWindowAccessible : public QAccessibleWidget
{
public:
    explicit PanelWindowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Window)
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        const QString title = widget()->windowTitle();
        const QLayoutItem* item = widget()->layout() ? widget()->layout()->itemAt(0) : nullptr;
        const QString state =
            item && item->widget() ? item->widget()->accessibleDescription() : QString();
        return state.isEmpty() ? title : title + QStringLiteral(", ") + state;
    }
};

QAccessibleInterface* panelWindowFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("PanelWindow") && object && object->isWidgetType())
        return new PanelWindowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

PanelWindow::PanelWindow(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_unmanaged(X11Desktop::isXWayland())
{
    static const bool accessible = [] {
        QAccessible::installFactory(panelWindowFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setWindowTitle(productName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMode(Mode::Panel);
    m_grabRetry.setInterval(50);
    connect(&m_grabRetry, &QTimer::timeout, this, &PanelWindow::grabOutsideClicks);
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::setMode(Mode mode)
{
    const bool wasVisible = isVisible();
    m_mode = mode;
    if (mode == Mode::Panel)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       (m_unmanaged ? Qt::X11BypassWindowManagerHint : Qt::WindowFlags()));
    else
        setWindowFlags(Qt::Window);
    // setWindowFlags hides the window; a window that was shown stays shown.
    if (wasVisible && mode == Mode::Window)
        show();
}

void PanelWindow::showAt(QPoint topLeft)
{
    m_placement.reset();
    if (m_mode != Mode::Panel)
        setMode(Mode::Panel);
    move(topLeft);
    showPanel();
}

void PanelWindow::showUnplaced()
{
    m_placement.reset();
    if (m_mode != Mode::Panel)
        setMode(Mode::Panel);
    showPanel();
}

void PanelWindow::showPanel()
{
    if (!isVisible()) {
        // The native window is made anew after each change of flags; the hints go on it before
        // it maps.
        winId();
        X11Desktop::skipTaskbarAndPager(windowHandle());
        if (m_unmanaged && m_mode == Mode::Panel)
            X11Desktop::setNormalWindowType(windowHandle());
    }
    show();
    raise();
    activateWindow();
    coverOutside();
    if (X11Desktop::isActive() && (!m_grabbed || (m_unmanaged && !m_keyboardGrabbed))) {
        m_grabTries = 0;
        m_grabRetry.start();
        qApp->installEventFilter(this);
    }
}

void PanelWindow::grabOutsideClicks()
{
    if (m_mode != Mode::Panel || !isVisible() || ++m_grabTries > 40) {
        m_grabRetry.stop();
        return;
    }
    // A popover holds the grab while it is open.
    if (QApplication::activePopupWidget())
        return;
    if (!m_grabbed)
        m_grabbed = X11Desktop::grabPointerOutside(windowHandle());
    // No window manager gives an unmanaged window the focus: it takes the keys itself.
    if (m_unmanaged && !m_keyboardGrabbed)
        m_keyboardGrabbed = X11Desktop::grabKeyboard(windowHandle());
    if (m_grabbed && (m_keyboardGrabbed || !m_unmanaged))
        m_grabRetry.stop();
}

void PanelWindow::coverOutside()
{
    if (m_mode != Mode::Panel || !isVisible() || !X11Desktop::isXWayland())
        return;
    if (!m_outsideCover) {
        auto cover = std::make_unique<OutsideCover>([this] { closeOnOutsideClick(); });
        if (!cover->isClear())
            return;
        m_outsideCover = std::move(cover);
    }
    const QRect desktop = screen() ? screen()->virtualGeometry() : QRect();
    if (desktop.isEmpty())
        return;
    m_outsideCover->setGeometry(desktop);
    m_outsideCover->setMask(QRegion(0, 0, desktop.width(), desktop.height())
                                .subtracted(frameGeometry().translated(-desktop.topLeft())));
    m_outsideCover->show();
}

void PanelWindow::closeOnOutsideClick()
{
    if (m_mode != Mode::Panel || !isVisible())
        return;
    m_sinceClosedItself.start();
    hide();
}

void PanelWindow::mousePressEvent(QMouseEvent* event)
{
    // Under the grab, a press outside every window of ours lands here, outside our rectangle.
    if (m_mode == Mode::Panel && !rect().contains(event->position().toPoint())) {
        m_outsidePress = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Closed on the release, still under the grab: the window beneath (the tray icon, often)
    // sees neither half of the click.
    if (m_outsidePress) {
        m_outsidePress = false;
        event->accept();
        closeOnOutsideClick();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A popover closing ends the pointer grab with it (Qt ungrabs): take it back.
    if (event->type() == QEvent::Hide && isVisible() && m_mode == Mode::Panel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget->windowType() == Qt::Popup) {
            m_grabbed = false;
            m_keyboardGrabbed = false;
            m_grabTries = 0;
            m_grabRetry.start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PanelWindow::showPlaced(PanelPlacement::Input placement)
{
    if (!placement.canPlaceWindows) {
        showUnplaced();
        return;
    }
    fitContent();
    adjustSize();
    placement.panelSize = sizeHint().expandedTo(size());
    const auto topLeft = PanelPlacement::topLeft(placement);
    if (!topLeft) {
        showAsWindow();
        return;
    }
    showAt(*topLeft);
    m_placement = std::move(placement);
}

void PanelWindow::showAsWindow()
{
    fitContent();
    m_placement.reset();
    if (m_mode != Mode::Window)
        setMode(Mode::Window);
    show();
    raise();
    activateWindow();
}

void PanelWindow::closePanel()
{
    if (m_mode == Mode::Panel)
        hide();
}

bool PanelWindow::closedItselfWithin(std::chrono::milliseconds time) const
{
    return m_sinceClosedItself.isValid() &&
           std::chrono::milliseconds(m_sinceClosedItself.elapsed()) <= time;
}

void PanelWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Unmanaged under XWayland, the compositor's window manager takes back the X focus we set
    // at once: the grabs and the cover stand for focus there.
    if (event->type() == QEvent::ActivationChange && m_mode == Mode::Panel && isVisible() &&
        !m_unmanaged && !isActiveWindow()) {
        // Let activation settle: a popover of the panel takes it for a moment.
        QTimer::singleShot(0, this, &PanelWindow::closeIfFocusLeft);
    }
}

void PanelWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_mode == Mode::Panel) {
        closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_placement.reset();
    m_grabRetry.stop();
    if (m_outsideCover)
        m_outsideCover->hide();
    qApp->removeEventFilter(this);
    m_outsidePress = false;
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
    Q_EMIT panelClosed();
}

void PanelWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_outsideCover && m_outsideCover->isVisible())
        coverOutside();
}

void PanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_outsideCover && m_outsideCover->isVisible())
        coverOutside();
    if (!m_placement || m_mode != Mode::Panel || !isVisible() ||
        m_placement->panelSize == event->size())
        return;
    m_placement->panelSize = event->size();
    if (const auto topLeft = PanelPlacement::topLeft(*m_placement); topLeft && *topLeft != pos())
        move(*topLeft);
}

void PanelWindow::fitContent()
{
    // The content fits its lines on a layout request, and Qt posts only the first one to a
    // hidden window: ask once more before measuring, then fix our size to the result.
    if (m_content) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_content, &request);
    }
    layout()->activate();
}

void PanelWindow::closeIfFocusLeft()
{
    if (m_mode != Mode::Panel || !isVisible() || isActiveWindow() || focusStaysWithUs())
        return;
    m_sinceClosedItself.start();
    hide();
}

bool PanelWindow::focusStaysWithUs() const
{
    if (QApplication::activePopupWidget())
        return true;
    // A window of the panel's own (a popover parented to it) keeps the panel open.
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}
