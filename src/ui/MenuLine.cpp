/*
 * Lays out and paints one menu line by hand and turns Return into a click. Positions are worked
 * out as for a left-to-right layout and mirrored last with QStyle::visualRect(). Icon, chevron and
 * height follow the current font, so nothing is cached and each paint measures again. Title,
 * detail and chevron share one width: trailingEdge() takes off the chevron, shownTitle() then
 * takes off the detail, and the title is what gets shortened.
 */
#include "ui/MenuLine.h"

#include "ui/FocusRing.h"
#include "ui/IconResolver.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

MenuLine::MenuLine(const QString& title, const QString& icon, QWidget* parent)
    : ArrowKeyFocus(parent), m_icon(icon)
{
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void MenuLine::setVerticalPadding(int padding)
{
    m_verticalPadding = padding;
    updateGeometry();
}

void MenuLine::setDetail(const QString& detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    // A repaint is enough: sizeHint() does not depend on the detail, and shownTitle() measures it
    // again at each paint.
    update();
}

void MenuLine::setShowsChevron(bool shows)
{
    m_chevron = shows;
    update();
}

void MenuLine::setTextStyle(TextStyles::Style style)
{
    m_style = style;
    TextStyles::apply(this, style);
    updateGeometry();
}

int MenuLine::iconSize() const
{
    // The symbol follows the text size, as a symbol set in the line's font would.
    return std::min(iconColumn, std::max(10, fontMetrics().height() - 2));
}

// The taller of text and icon, plus the padding above and below: a font 17 high gives an icon of
// 15 and, with padding 6, a line of 17 + 12 = 29.
QSize MenuLine::sizeHint() const
{
    const int content = std::max(fontMetrics().height(), iconSize());
    return {lineWidth, content + 2 * m_verticalPadding};
}

QSize MenuLine::minimumSizeHint() const
{
    return {2 * horizontalPadding + iconColumn, sizeHint().height()};
}

QRect MenuLine::iconRect() const
{
    const int size = iconSize();
    // A small icon is centred in its column: at size 12 it starts at 16 + (16 - 12) / 2 = 18. The
    // result is already mirrored, so callers must not mirror it again.
    return QStyle::visualRect(
        layoutDirection(), rect(),
        QRect(horizontalPadding + (iconColumn - size) / 2, (height() - size) / 2, size, size));
}

int MenuLine::titleX() const
{
    return horizontalPadding + iconColumn + spacing;
}

int MenuLine::chevronSize() const
{
    const QFont chevronFont = TextStyles::font(font(), TextStyles::Style::Caption2);
    return std::max(9, QFontMetrics(chevronFont).height() - 2);
}

int MenuLine::trailingEdge() const
{
    // Not mirrored yet. At width 300 the edge is 284; a chevron of 10 moves it to 284 - 10 - 8 =
    // 266.
    const int trailing = width() - horizontalPadding;
    return m_chevron ? trailing - chevronSize() - spacing : trailing;
}

QString MenuLine::shownTitle() const
{
    const QFontMetrics metrics = fontMetrics();
    // The detail and the gap before it come off the title's room; the detail itself is not
    // shortened.
    const int detailWidth = m_detail.isEmpty() ? 0 : metrics.horizontalAdvance(m_detail) + spacing;
    return metrics.elidedText(text(), Qt::ElideRight, trailingEdge() - titleX() - detailWidth);
}

void MenuLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    // m_keyboardFocus keeps its value after the focus has gone, so hasFocus() has to be asked too.
    const bool keyboardFocus = hasFocus() && m_keyboardFocus;
    if (isHighlighted() || isDown()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, TextStyles::hoverFill(pal));
    }
    if (keyboardFocus)
        FocusRing::paint(painter, QRectF(rect()), pal);

    const qreal ratio = devicePixelRatioF();
    // An enabled line takes the Active colours even when its window is not the active one.
    const QColor textColor =
        pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const QColor dim = TextStyles::secondary(pal);
    const QPixmap glyph = IconResolver::pixmap(m_icon, iconSize(), textColor, ratio);
    if (!glyph.isNull())
        painter.drawPixmap(iconRect(), glyph);

    // Title, detail and chevron along one line; the spacer gives the rest to the title.
    const int trailing = trailingEdge();
    if (m_chevron) {
        const int size = chevronSize();
        const QRect chevron(width() - horizontalPadding - size, (height() - size) / 2, size, size);
        painter.drawPixmap(QStyle::visualRect(layoutDirection(), rect(), chevron),
                           IconResolver::pixmap(QStringLiteral("chevron.right"), size, dim, ratio));
    }
    const QFontMetrics metrics = fontMetrics();
    const int x = titleX();
    const QString title = shownTitle();
    const int titleWidth = metrics.horizontalAdvance(title);
    painter.setPen(textColor);
    painter.drawText(
        QStyle::visualRect(layoutDirection(), rect(), QRect(x, 0, titleWidth + 1, height())),
        Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, title);
    if (!m_detail.isEmpty()) {
        const int dx = x + titleWidth + spacing;
        painter.setPen(dim);
        painter.drawText(
            QStyle::visualRect(layoutDirection(), rect(), QRect(dx, 0, trailing - dx, height())),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine, m_detail);
    }
}

void MenuLine::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Holding the key down clicks once; the repeats are swallowed and do not reach the base
        // class.
        if (!event->isAutoRepeat())
            click();
        return;
    default:
        ArrowKeyFocus::keyPressEvent(event);
    }
}

void MenuLine::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is: also where the window opens with it, and where it
    // comes back when a popover closes.
    m_keyboardFocus = FocusRing::shows(event->reason());
    QAbstractButton::focusInEvent(event);
}

void MenuLine::changeEvent(QEvent* event)
{
    // The size hints are derived from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}
