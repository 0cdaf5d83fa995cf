/*
 * Wraps a label's text itself and paints with the same wrapping, so that the height reported to
 * layouts matches the lines drawn. heightForWidth and paintEvent both run layOut on the width
 * inside the margins. The size hints take their heights from heightForWidth.
 */
#include "ui/ErrorLine.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int ErrorLine::layOut(QTextLayout& layout, int width) const
{
    // The client's output may span lines; the layout breaks only at line separators.
    QString text = this->text();
    text.replace(u'\n', QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins can exceed the given width, so the line width is held at 1 or more.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

int ErrorLine::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    if (text().isEmpty())
        return m.top() + m.bottom();
    QTextLayout layout;
    return layOut(layout, width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize ErrorLine::sizeHint() const
{
    const QMargins m = contentsMargins();
    // The preferred width is that of the whole text unwrapped.
    const int width = fontMetrics().horizontalAdvance(text()) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize ErrorLine::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // One average character is enough as a minimum, since words may break anywhere. The height is
    // still measured at the current width when that is larger.
    const int width = fontMetrics().averageCharWidth() + m.left() + m.right();
    return {width, heightForWidth(std::max(this->width(), width))};
}

void ErrorLine::paintEvent(QPaintEvent*)
{
    if (text().isEmpty())
        return;
    const QRect area = contentsRect();
    QTextLayout layout;
    layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, area.topLeft());
}
