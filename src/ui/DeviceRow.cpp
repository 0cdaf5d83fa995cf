#include "ui/DeviceRow.h"

#include "models/DeviceListModel.h"
#include "ui/TextStyles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

DeviceRow::DeviceRow(QObject* parent) : QStyledItemDelegate(parent)
{
    setBaseFont(QApplication::font());
}

void DeviceRow::setBaseFont(const QFont& font)
{
    m_name = TextStyles::font(font, TextStyles::Style::Caption, QFont::Medium);
    m_address = TextStyles::monospaced(font, TextStyles::Style::Caption2);
    m_os = TextStyles::font(font, TextStyles::Style::Caption2);
    const int text = QFontMetrics(m_name).height() + 1 + QFontMetrics(m_address).height();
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

void DeviceRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const Qt::LayoutDirection direction = option.direction;
    const QRect line = option.rect.adjusted(0, 0, 0, -lineGap);
    const auto visual = [&](const QRect& r) { return QStyle::visualRect(direction, line, r); };
    const QRect inner =
        line.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect dot(inner.left(), line.center().y() - dotSize / 2 + 1, dotSize, dotSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dotColor(palette, index.data(DeviceListModel::OnlineRole).toBool()));
    painter->drawEllipse(visual(dot));

    const QString os = index.data(DeviceListModel::OsRole).toString();
    const QFontMetrics osMetrics(m_os);
    const int osWidth = os.isEmpty() ? 0 : osMetrics.horizontalAdvance(os);
    const QColor dim = TextStyles::secondary(palette);
    painter->setFont(m_os);
    painter->setPen(dim);
    painter->drawText(
        visual(QRect(inner.right() + 1 - osWidth, line.top(), osWidth, line.height())),
        Qt::AlignVCenter | Qt::AlignTrailing | Qt::TextSingleLine, os);

    const int textX = dot.right() + 1 + spacing;
    const int textWidth = this->textWidth(line, os);
    const QFontMetrics nameMetrics(m_name);
    const QFontMetrics addressMetrics(m_address);
    const int block = nameMetrics.height() + 1 + addressMetrics.height();
    const int top = line.top() + (line.height() - block) / 2;
    painter->setFont(m_name);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(
        visual(QRect(textX, top, textWidth, nameMetrics.height())),
        Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(m_address);
    painter->setPen(dim);
    painter->drawText(
        visual(QRect(textX, top + nameMetrics.height() + 1, textWidth, addressMetrics.height())),
        Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
        addressMetrics.elidedText(index.data(DeviceListModel::AddressRole).toString(),
                                  Qt::ElideRight, textWidth));
    painter->restore();
}

QSize DeviceRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {260, m_lineHeight};
}

int DeviceRow::textWidth(const QRect& line, const QString& os) const
{
    const int osWidth = os.isEmpty() ? 0 : QFontMetrics(m_os).horizontalAdvance(os) + spacing;
    return line.width() - 2 * horizontalPadding - dotSize - spacing - osWidth;
}

bool DeviceRow::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                          const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QRect line = option.rect.adjusted(0, 0, 0, -lineGap);
    const int width = textWidth(line, index.data(DeviceListModel::OsRole).toString());
    if (QFontMetrics(m_name).horizontalAdvance(name) > width)
        QToolTip::showText(event->globalPos(), name, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}
