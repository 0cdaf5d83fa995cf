#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// A frameless popup beside a menu line, with an arrow pointing at it: a heading and one body.
// It opens on the line's leading side, or on the other side when the screen has no room
// there. A click elsewhere or Escape closes it; closed() tells its line.
class Popover : public QWidget
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 260;
    static constexpr int arrowDepth = 8;
    static constexpr int arrowHalfWidth = 8;
    static constexpr int cornerRadius = 8;

    struct Placement
    {
        QPoint topLeft;
        // Which side of the popover the arrow is on: Qt::RightEdge when it opens to the left.
        Qt::Edge arrowEdge = Qt::RightEdge;
        // The arrow's tip, from the popover's top.
        int arrowY = 0;

        friend bool operator==(const Placement&, const Placement&) = default;
    };
    // Where a popover of this size goes beside an anchor, inside the screen's free area.
    static Placement place(const QRect& anchor, const QSize& size, const QRect& screen,
                           Qt::LayoutDirection direction);

    explicit Popover(const QString& heading, QWidget* parent = nullptr);

    void setHeading(const QString& heading);
    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }

    // With focusFirst the keyboard moves into the popover, to its first line.
    void showBeside(QWidget* anchor, bool focusFirst = false);
    Qt::Edge arrowEdge() const { return m_placement.arrowEdge; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyArrowMargins();
    // Places the popover for its current size beside the anchor, and cuts its shape.
    void placeBesideAnchor();
    // The bubble with its arrow, in widget coordinates.
    QPainterPath outline() const;

    QLabel* m_heading;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout;
    Placement m_placement;
    QPointer<QWidget> m_anchor;
    // Without blending the shape is cut out with a mask instead.
    bool m_translucent;
};
