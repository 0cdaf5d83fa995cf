/*
 * Lays out, paints and explains the lines of the device list. The texts are read from the model
 * index at each call, while the fonts and the line height are kept from the last setBaseFont().
 * Painting and tooltips both take their geometry from columns(), so a text counts as cut by the
 * same width it was drawn in. A change to the layout therefore belongs in columns(), and a change
 * to the vertical measures in setBaseFont() as well.
 */
#include "ui/DeviceRow.h"

#include "models/DeviceListModel.h"
#include "ui/FocusRing.h"
#include "ui/PlainText.h"
#include "ui/TextStyles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>

DeviceRow::DeviceRow(QObject* parent) : QStyledItemDelegate(parent)
{
    // sizeHint() needs a line height from the start; the owner can pass its own font later.
    setBaseFont(QApplication::font());
}

void DeviceRow::setBaseFont(const QFont& font)
{
    m_name = TextStyles::font(font, TextStyles::Style::Caption, QFont::Medium);
    m_address = TextStyles::monospaced(font, TextStyles::Style::Caption2);
    m_os = TextStyles::font(font, TextStyles::Style::Caption2);
    const int text = QFontMetrics(m_name).height() + 1 + QFontMetrics(m_address).height();
    // With a name 15 high and an address 13 high the text takes 29 with its one-pixel gap, so the
    // line is 29 + 8 + 2 = 39.
    m_lineHeight = std::max(text, dotSize) + 2 * verticalPadding + lineGap;
}

QColor DeviceRow::dotColor(const QPalette& palette, bool online)
{
    if (online)
        return TextStyles::green(palette);
    QColor grey(Qt::gray);
    grey.setAlphaF(0.4);
    return grey;
}

DeviceRow::Columns DeviceRow::columns(const QRect& line, const QString& os) const
{
    Columns c;
    const QRect inner =
        line.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    c.dot = QRect(inner.left(), line.center().y() - dotSize / 2 + 1, dotSize, dotSize);
    // QRect::right() is the last pixel inside, hence the + 1 here and below.
    const int textX = c.dot.right() + 1 + spacing;
    const int textArea = inner.right() + 1 - textX;
    // The system's name takes what it needs up to a third of the line; the rest is the name's.
    // One pixel more than the advance, which is rounded: the name must not be cut at its end.
    const int osWidth =
        os.isEmpty() ? 0 : std::min(QFontMetrics(m_os).horizontalAdvance(os) + 1, textArea / 3);
    c.os = QRect(inner.right() + 1 - osWidth, line.top(), osWidth, line.height());
    const int textWidth = textArea - (osWidth > 0 ? osWidth + spacing : 0);
    const QFontMetrics nameMetrics(m_name);
    const QFontMetrics addressMetrics(m_address);
    const int block = nameMetrics.height() + 1 + addressMetrics.height();
    const int top = line.top() + (line.height() - block) / 2;
    c.name = QRect(textX, top, textWidth, nameMetrics.height());
    // bottom() is the name's last pixel, so + 2 leaves the one free pixel that block counts.
    c.address = QRect(textX, c.name.bottom() + 2, textWidth, addressMetrics.height());
    return c;
}

void DeviceRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const Qt::LayoutDirection direction = option.direction;
    const QRect line = option.rect.adjusted(0, 0, 0, -lineGap);
    // columns() knows only left to right; this mirrors its rectangles within the line for
    // right-to-left layouts.
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(direction, line, r); };
    const QString os = index.data(DeviceListModel::OsRole).toString();
    const Columns c = columns(line, os);
    // Each text is cut short inside its own column, on one line, never drawn over the next.
    const auto drawIn = [&](const QRect& column, const QFont& font, const QString& text,
                            Qt::Alignment alignment) {
        painter->setFont(font);
        painter->drawText(visual(column), alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, column.width()));
    };

    // The view hands over its own painter, so font, pen, brush and antialiasing must not leak into
    // the next line.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The line the keyboard is on: the list's current one while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        const QRectF focus = QRectF(line).adjusted(focusInset, 0, -focusInset, 0);
        QPainterPath path;
        path.addRoundedRect(focus, FocusRing::radius, FocusRing::radius);
        painter->fillPath(path, TextStyles::hoverFill(palette));
        FocusRing::paint(*painter, focus, palette);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(dotColor(palette, index.data(DeviceListModel::OnlineRole).toBool()));
    painter->drawEllipse(visual(c.dot));

    const QColor dim = TextStyles::secondary(palette);
    // Also ends the NoPen set for the dot, under which no text would show.
    painter->setPen(dim);
    if (!os.isEmpty())
        drawIn(c.os, m_os, os, Qt::AlignTrailing);
    painter->setPen(palette.color(QPalette::WindowText));
    drawIn(c.name, m_name, index.data(Qt::DisplayRole).toString(), Qt::AlignLeading);
    painter->setPen(dim);
    drawIn(c.address, m_address, index.data(DeviceListModel::AddressRole).toString(),
           Qt::AlignLeading);
    painter->restore();
}

QSize DeviceRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Ignores the index: all lines are equally high, which DevicesSubmenu relies on for uniform
    // item sizes and for the list's height.
    return {260, m_lineHeight};
}

bool DeviceRow::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                          const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString address = index.data(DeviceListModel::AddressRole).toString();
    const QString os = index.data(DeviceListModel::OsRole).toString();
    // Must trim the gap exactly as paint() does, or the columns would differ from those on screen.
    const Columns c = columns(option.rect.adjusted(0, 0, 0, -lineGap), os);
    // Measured as painted: cut when the painted text is not the whole.
    const auto cut = [](const QFont& font, const QString& text, const QRect& column) {
        // elidedText() returns the text unchanged when it fits.
        return QFontMetrics(font).elidedText(text, Qt::ElideRight, column.width()) != text;
    };
    // The name, and whatever else is cut short under it.
    QStringList lines;
    if (cut(m_name, name, c.name))
        lines.append(name);
    if (cut(m_address, address, c.address))
        lines.append(address);
    if (cut(m_os, os, c.os))
        lines.append(os);
    // Nothing is cut: a tooltip left from another line goes away, and the event counts as handled.
    if (lines.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // If just the address is cut, the tooltip still starts with the name, so it tells which device
    // it is about.
    if (lines.first() != name)
        lines.prepend(name);
    // The rectangle, in viewport coordinates, makes the tooltip vanish once the mouse leaves this
    // line.
    QToolTip::showText(event->globalPos(), PlainText::toolTip(lines), view->viewport(),
                       option.rect);
    return true;
}
