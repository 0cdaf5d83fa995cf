#include "ui/DetailValue.h"

#include <QEvent>
#include <QKeyEvent>

DetailValue::DetailValue(QWidget* parent) : QLabel(parent) {}

void DetailValue::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(value);
    updateGeometry();
    showFitting();
}

QSize DetailValue::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // One pixel more than the advance: the last glyph may reach past it.
    return {fontMetrics().horizontalAdvance(m_value) + 1 + margins.left() + margins.right(),
            QLabel::sizeHint().height()};
}

QSize DetailValue::minimumSizeHint() const
{
    if (textInteractionFlags() & Qt::TextSelectableByMouse)
        return sizeHint();
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() +
                margins.right(),
            QLabel::minimumSizeHint().height()};
}

void DetailValue::showFitting()
{
    QString shown = m_value;
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse))
        shown = fontMetrics().elidedText(m_value, Qt::ElideRight, contentsRect().width());
    // Compared first: a new text asks for a new layout.
    if (shown != text())
        setText(shown);
    const QString tip = shown == m_value ? QString() : m_value;
    if (tip != toolTip())
        setToolTip(tip);
}

void DetailValue::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void DetailValue::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        showFitting();
    }
}

void DetailValue::keyPressEvent(QKeyEvent* event)
{
    // A one-line text has nowhere to go up or down; the selection's keys would swallow them.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    QLabel::keyPressEvent(event);
}
