/*
 * Places, shapes and paints a popup with an arrow, and gives it an accessible interface.
 * showBeside() brings the layout up to date, has place() choose side and position, and only then
 * shows the window. The chosen Placement is shared state: the layout margins, the outline and the
 * mask are all derived from it, so they have to be renewed when it changes. A resize while open
 * runs the placement again, and every hide ends in closed().
 */
#include "ui/Popover.h"

#include "platform/DesktopCompositing.h"
#include "ui/AccessibleApplication.h"
#include "ui/TextStyles.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A window of its own to screen readers, named by its heading.
class PopoverAccessible : public QAccessibleWidget
{
public:
    PopoverAccessible(QWidget* widget, QLabel* heading)
        : QAccessibleWidget(widget, QAccessible::Window), m_heading(heading)
    {}

    // A name set on the widget wins; otherwise the heading is read at each request, so
    // setHeading() needs no extra step here.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return m_heading->text();
        return QAccessibleWidget::text(t);
    }

private:
    QLabel* m_heading;
};

// Qt asks with the class names of an object from its own class up to its bases, so a subclass
// arrives here as "Popover" too. Null leaves the object to other factories.
QAccessibleInterface* popoverFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("Popover") || !object)
        return nullptr;
    auto* popover = static_cast<Popover*>(object);
    return new PopoverAccessible(popover, popover->findChild<QLabel*>(QStringLiteral("heading")));
}

// Before anything asks for the application's interface: popovers are popups, which Qt leaves
// out of it.
void installAccessibility()
{
    AccessibleApplication::install();
    QAccessible::installFactory(popoverFactory);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAccessibility)

Popover::Placement Popover::place(const QRect& anchor, const QSize& size, const QRect& screen,
                                  Qt::LayoutDirection direction)
{
    // Example, left to right, on a 1920 x 1080 screen: an anchor at (1000, 200) of 300 x 28 and a
    // popover of 268 x 200 give x = 1000 - 268 = 732. The centre is 213, so y = 213 - 8 - 8 - 12 =
    // 185 and arrowY = 213 - 185 = 28.
    Placement result;
    const bool leadingIsLeft = direction == Qt::LeftToRight;
    const bool roomLeft = anchor.left() - size.width() >= screen.left();
    // QRect::right() is the last column inside the rectangle, hence the + 1 on both sides.
    const bool roomRight = anchor.right() + 1 + size.width() <= screen.right() + 1;
    // With room on neither side the leading side is kept, and the clamp on x below then pushes the
    // popover over its anchor.
    const bool left = leadingIsLeft ? (roomLeft || !roomRight) : (!roomRight && roomLeft);
    result.arrowEdge = left ? Qt::RightEdge : Qt::LeftEdge;
    const int x = left ? anchor.left() - size.width() : anchor.right() + 1;

    // The arrow points at the line's middle; the heading sits just above it.
    const int centre = anchor.center().y();
    int y = centre - cornerRadius - arrowHalfWidth - 12;
    // The bottom limit comes first and the top limit second, so a popover taller than the screen
    // keeps its heading visible.
    y = std::min(y, screen.bottom() + 1 - size.height());
    y = std::max(y, screen.top());
    result.topLeft = {
        std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
        y};
    // The arrow's base must stay clear of the rounded corners, so its tip keeps 16 from either
    // end. The std::max() keeps the bounds in order for std::clamp(), which needs that, when the
    // popover is very low.
    const int minArrow = cornerRadius + arrowHalfWidth;
    const int maxArrow = std::max(minArrow, size.height() - cornerRadius - arrowHalfWidth);
    result.arrowY = std::clamp(centre - y, minArrow, maxArrow);
    return result;
}

Popover::Popover(const QString& heading, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_heading(new QLabel(heading, this)), m_layout(new QVBoxLayout(this)),
      m_translucent(DesktopCompositing::isActive())
{
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    // A click on the line that opened the popover only closes it; it must not reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    m_layout->setSpacing(2);
    // The window follows its content's size hint; a body that grows while open therefore arrives
    // in resizeEvent().
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_heading->setObjectName(QStringLiteral("heading"));
    TextStyles::apply(m_heading, TextStyles::Style::Caption);
    TextStyles::applyColor(m_heading, TextStyles::secondary(palette()));
    m_heading->setContentsMargins(12, 8, 12, 0);
    m_heading->setFixedWidth(contentWidth);
    m_layout->addWidget(m_heading);
    applyArrowMargins();
}

void Popover::setHeading(const QString& heading)
{
    if (m_heading->text() != heading)
        m_heading->setText(heading);
}

void Popover::setBody(QWidget* body)
{
    // Takes ownership of the new body and destroys the old one, which also leaves the layout. The
    // new body must not be null or the current one.
    delete m_body;
    m_body = body;
    body->setParent(this);
    body->setFixedWidth(contentWidth);
    m_layout->addWidget(body);
}

void Popover::applyArrowMargins()
{
    const bool arrowLeft = m_placement.arrowEdge == Qt::LeftEdge;
    // The arrow's 8 pixels move from one side to the other, so the width stays 260 + 8 = 268
    // whichever side it is on.
    m_layout->setContentsMargins(arrowLeft ? arrowDepth : 0, 0, arrowLeft ? 0 : arrowDepth, 8);
}

void Popover::showBeside(QWidget* anchor, bool focusFirst)
{
    m_anchor = anchor;
    ensurePolished();
    // sizeHint() must be current before the placement reads it, and the placement comes before
    // show() so that the window opens in its final position.
    m_layout->activate();
    placeBesideAnchor();
    show();
    raise();
    if (focusFirst) {
        // The first child that takes Tab focus and is not hidden within the body; if there is
        // none, the body itself. A body must be set by then.
        for (QWidget* child : m_body->findChildren<QWidget*>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(m_body)) {
                child->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        if (m_body->focusPolicy() & Qt::TabFocus)
            m_body->setFocus(Qt::TabFocusReason);
    }
}

void Popover::placeBesideAnchor()
{
    const QRect anchorRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    QScreen* screen = m_anchor->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Before it is shown the window does not have its final size yet, so the hint stands in for
    // it.
    const QSize size = isVisible() ? this->size() : sizeHint();
    const Placement placement = place(anchorRect, size, area, m_anchor->layoutDirection());
    const bool sideChanged = placement.arrowEdge != m_placement.arrowEdge;
    m_placement = placement;
    if (sideChanged) {
        applyArrowMargins();
        m_layout->activate();
    }
    move(m_placement.topLeft);
    if (!m_translucent) {
        // outline() works from rect(), so the window needs its real size before the mask is cut.
        if (!isVisible())
            resize(sizeHint());
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
    }
    update();
}

void Popover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A list that grows while open must not run off the screen or outside the cut shape.
    if (isVisible() && m_anchor)
        placeBesideAnchor();
}

QPainterPath Popover::outline() const
{
    const bool arrowLeft = m_placement.arrowEdge == Qt::LeftEdge;
    // For a width of 268 with the arrow on the right, the bubble runs from 0.5 to 259.5 and the
    // tip is at 267.5. The half pixels put the 1-pixel border on whole pixels.
    const QRectF bubble =
        QRectF(rect())
            .adjusted(arrowLeft ? arrowDepth : 0, 0, arrowLeft ? 0 : -arrowDepth, 0)
            .adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bubble, cornerRadius, cornerRadius);
    QPainterPath arrow;
    const qreal tipX = arrowLeft ? 0.5 : width() - 0.5;
    // The arrow's base lies 1 inside the bubble, so united() merges both into one outline with no
    // line between them.
    const qreal baseX = arrowLeft ? bubble.left() + 1 : bubble.right() - 1;
    const qreal tipY = m_placement.arrowY;
    arrow.moveTo(baseX, tipY - arrowHalfWidth);
    arrow.lineTo(tipX, tipY);
    arrow.lineTo(baseX, tipY + arrowHalfWidth);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QColor border = pal.color(QPalette::WindowText);
    border.setAlphaF(TextStyles::isDark(pal) ? 0.25 : 0.18);
    painter.setPen(QPen(border, 1));
    painter.setBrush(pal.color(QPalette::Window));
    painter.drawPath(outline());
}

void Popover::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        TextStyles::applyColor(m_heading, TextStyles::secondary(palette()));
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sent for every hide, also one the owner asked for, so a receiver must cope with hearing of
    // its own call.
    Q_EMIT closed();
}
