#include "tray/PanelWindow.h"

#include "core/ProductName.h"
#include "platform/X11Desktop.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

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
    : QWidget(parent), m_content(content), m_unmanaged(X11Desktop::isXWayland()),
      m_guard(new OutsideClickGuard(this, m_unmanaged))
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
    connect(m_guard, &OutsideClickGuard::userLeft, this, &PanelWindow::closeItself);
    // The new window is to have the focus and the first click; the panel would sit above it.
    connect(m_guard, &OutsideClickGuard::otherWindowOpening, this, &PanelWindow::closePanel);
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
    m_guard->arm();
}

void PanelWindow::closeItself()
{
    if (m_mode != Mode::Panel || !isVisible())
        return;
    m_sinceClosedItself.start();
    hide();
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
    m_guard->disarm();
    Q_EMIT panelClosed();
}

void PanelWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
