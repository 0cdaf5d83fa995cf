#pragma once

#include <QStyledItemDelegate>

// Paints one device line of the Devices popover: the online dot, name over first address,
// and the operating system at the trailing end, each in a column of its own and cut short
// there. No hover and no selection; the line the keyboard is on shows a ring.
class DeviceRow : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 4;
    static constexpr int dotSize = 8;
    static constexpr int spacing = 8;
    // The gap between two lines of the list.
    static constexpr int lineGap = 2;
    // The keyboard's ring, inside the line's ends.
    static constexpr int focusInset = 4;

    explicit DeviceRow(QObject* parent = nullptr);

    // Fonts follow the view's font; call when it changes.
    void setBaseFont(const QFont& font);
    int lineHeight() const { return m_lineHeight; }
    // The dot's colour: green online, grey at 40 % offline.
    static QColor dotColor(const QPalette& palette, bool online);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A text cut short shows whole in a tooltip, under the name.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a line's parts go, left to right (mirrored for right-to-left).
    struct Columns
    {
        QRect dot;
        QRect name;
        QRect address;
        QRect os; // empty without a system's name
    };
    Columns columns(const QRect& line, const QString& os) const;

private:
    QFont m_name;
    QFont m_address;
    QFont m_os;
    int m_lineHeight = 0;
};
