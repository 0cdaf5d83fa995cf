#pragma once

#include "ui/TextStyles.h"

#include <QAbstractButton>

// One full-width line of the panel: an icon in a 16-point column, a title, and whatever a
// kind of line adds after it. The whole padded rectangle is the hit area. Return and Space
// activate it; the arrow keys move to the neighbouring line.
class MenuLine : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int iconColumn = 16;
    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 16;
    static constexpr int lineWidth = 300;

    explicit MenuLine(const QString& title, const QString& icon, QWidget* parent = nullptr);

    const QString& iconName() const { return m_icon; }
    void setIconName(const QString& icon);

    // The title as the line draws it: cut short with an ellipsis where it does not fit beside
    // the detail and the chevron.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void setVerticalPadding(int padding);
    // Text drawn right after the title, in the secondary colour ("(3)").
    void setDetail(const QString& detail);
    void setShowsChevron(bool shows);
    void setTextStyle(TextStyles::Style style);
    // Whether the hover fill is drawn; plain lines have none.
    virtual bool isHighlighted() const { return false; }

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Geometry shared with tests and subclasses.
    QRect iconRect() const;
    int titleX() const;

private:
    int iconSize() const;
    int chevronSize() const;
    // Where the title and detail end: before the chevron, or the padding.
    int trailingEdge() const;

    QString m_icon;
    QString m_detail;
    int m_verticalPadding = 6;
    bool m_chevron = false;
    bool m_keyboardFocus = false;
    TextStyles::Style m_style = TextStyles::Style::Body;
};
