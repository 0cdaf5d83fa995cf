#include "tray/PanelWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

PanelWindow::PanelWindow(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMode(Mode::Panel);
}

void PanelWindow::setMode(Mode mode)
{
    const bool wasVisible = isVisible();
    m_mode = mode;
    if (mode == Mode::Panel)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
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
    show();
    raise();
    activateWindow();
}

void PanelWindow::showPlaced(PanelPlacement::Input placement)
{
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

bool PanelWindow::closedByFocusLossWithin(int milliseconds) const
{
    return m_sinceFocusLoss.isValid() && !m_sinceFocusLoss.hasExpired(milliseconds);
}

void PanelWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_mode == Mode::Panel && isVisible() &&
        !isActiveWindow()) {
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

void PanelWindow::closeIfFocusLeft()
{
    if (m_mode != Mode::Panel || !isVisible() || isActiveWindow() || focusStaysWithUs())
        return;
    m_sinceFocusLoss.start();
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
