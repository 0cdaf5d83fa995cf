#include "ui/DetailValue.h"

#include "ui/FocusRing.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace {

// The value on one line: a line break in it shows as a space, as in the device list.
QString oneLine(const QString& value)
{
    QString line = value;
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

} // namespace

DetailValue::DetailValue(QWidget* parent) : ArrowKeyFocus(parent)
{
    setTextFormat(Qt::PlainText);
    setContentsMargins(0, 1, 0, 1);
}

void DetailValue::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_advance = fontMetrics().horizontalAdvance(oneLine(value));
    setAccessibleDescription(value);
    updateGeometry();
    showFitting();
}

QSize DetailValue::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // One pixel more than the advance: the last glyph may reach past it.
    return {m_advance + 1 + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

void DetailValue::setSelectable(bool selectable)
{
    m_selectable = selectable;
    updateFocusPolicy();
    showFitting();
}

void DetailValue::setFocusable(bool focusable)
{
    m_focusable = focusable;
    updateFocusPolicy();
}

void DetailValue::updateFocusPolicy()
{
    const bool inChain = m_selectable || m_focusable;
    setFocusPolicy(inChain ? Qt::StrongFocus : Qt::NoFocus);
    // Room for the focus ring around the text, clear of the glyphs.
    const int margin = inChain ? 4 : 0;
    const int vertical = inChain ? 3 : 1;
    setContentsMargins(margin, vertical, margin, vertical);
}

QSize DetailValue::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() +
                margins.right(),
            QLabel::minimumSizeHint().height()};
}

void DetailValue::showFitting()
{
    const QString line = oneLine(m_value);
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
    const bool whole = shown == m_value;
    // Compared first: a new text asks for a new layout.
    PlainText::setText(this, shown);
    const QString tip = whole ? QString() : PlainText::toolTip(m_value);
    if (tip != toolTip())
        setToolTip(tip);
    const Qt::TextInteractionFlags flags =
        m_selectable && whole ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                              : Qt::NoTextInteraction;
    if (flags != textInteractionFlags()) {
        // The flags bring a focus policy of their own; the value stays in the chain while cut.
        const Qt::FocusPolicy policy = focusPolicy();
        setTextInteractionFlags(flags);
        setFocusPolicy(policy);
    }
}

void DetailValue::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = FocusRing::shows(event->reason());
    QLabel::focusInEvent(event);
}

void DetailValue::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus() || !m_keyboardFocus)
        return;
    QPainter painter(this);
    FocusRing::paint(painter, QRectF(rect()), palette());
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
        m_advance = fontMetrics().horizontalAdvance(oneLine(m_value));
        updateGeometry();
        showFitting();
    }
}
