/*
 * Shows one profile as a line with a button that picks it and, unless it is the selected one, a
 * button that removes it. Both buttons share PlainButton, whose paintBackground() their
 * paintEvent() calls before drawing its own content. Texts, fonts and the selected mark are fixed
 * at construction, so a changed profile needs a new line. The line reports through picked() and
 * removeRequested() and changes nothing itself; mouse presses that no button takes count as a pick
 * too.
 */
#include "ui/ProfileLine.h"

#include "models/ProfileText.h"
#include "ui/ArrowKeyFocus.h"
#include "ui/FocusRing.h"
#include "ui/IconResolver.h"
#include "ui/PlainText.h"
#include "ui/TextStyles.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// Buttons of the popover: plain, with a soft fill under the pointer or keyboard focus so the
// user sees what a click would hit, and the ring where the keyboard is. Return activates, the
// arrow keys move on.
class PlainButton : public ArrowKeyFocus<QAbstractButton>
{
public:
    explicit PlainButton(QWidget* parent) : ArrowKeyFocus(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Subclasses call this first in paintEvent(), since the fill would cover anything drawn before
    // it.
    void paintBackground(QPainter& painter) const
    {
        if (!underMouse() && !hasFocus() && !isDown())
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, TextStyles::hoverFill(palette()));
        // m_keyboardFocus is not reset when the focus leaves, so it means something only together
        // with hasFocus().
        if (hasFocus() && m_keyboardFocus)
            FocusRing::paint(painter, QRectF(rect()), palette());
    }

    void focusInEvent(QFocusEvent* event) override
    {
        m_keyboardFocus = FocusRing::shows(event->reason());
        ArrowKeyFocus::focusInEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key clicks once; the repeats end here, or one long press would pick or remove
            // again and again.
            if (!event->isAutoRepeat())
                click();
            return;
        default:
            ArrowKeyFocus::keyPressEvent(event);
        }
    }

private:
    bool m_keyboardFocus = false;
};

class PickButton : public PlainButton
{
public:
    PickButton(const NetworkProfile& profile, bool selected, QWidget* parent)
        : PlainButton(parent), m_title(ProfileText::title(profile)),
          m_subtitle(ProfileText::subtitle(profile)), m_selected(selected)
    {
        m_titleFont = TextStyles::font(font(), TextStyles::Style::Caption, QFont::Medium);
        // An address is set in a monospaced font, any other subtitle in the normal one.
        // paintEvent() and sizeHint() both measure with these two fonts, so they have to agree.
        m_subtitleFont = ProfileText::subtitleIsAddress(profile)
                             ? TextStyles::monospaced(font(), TextStyles::Style::Caption2)
                             : TextStyles::font(font(), TextStyles::Style::Caption2);
        setText(m_title);
        // A profile without a title is still announced, by its subtitle.
        setAccessibleName(m_title.isEmpty() ? m_subtitle : m_title);
        // Profiles of one device differ by network and account more than by name: the tooltip
        // has the host name and address whole, then those.
        QStringList toolTipLines;
        if (!profile.hostname.isEmpty())
            toolTipLines << m_title;
        if (ProfileText::subtitleIsAddress(profile))
            toolTipLines << m_subtitle;
        toolTipLines << ProfileText::details(profile);
        // The list form isolates each line, so right-to-left text in one cannot reorder another.
        setToolTip(PlainText::toolTip(toolTipLines));
        setAccessibleDescription(ProfileText::description(profile));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Two text lines with 1 between them: heights of 15 and 13 give 15 + 1 + 13 = 29. The width of
    // 200 is only a wish, as the size policy lets the button expand.
    QSize sizeHint() const override
    {
        const int text =
            QFontMetrics(m_titleFont).height() + 1 + QFontMetrics(m_subtitleFont).height();
        return {200, std::max(text, 16)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBackground(painter);
        const QPalette& pal = palette();
        const Qt::LayoutDirection direction = layoutDirection();
        // All rectangles below are given for left-to-right and turned round here for the other
        // direction.
        const auto visual = [&](const QRect& r) {
            return QStyle::visualRect(direction, rect(), r);
        };
        const int markSize = 14;
        // The 14-point mark starts at 1, which centres it in the 16-point column that textX leaves
        // before its gap of 8.
        const QRect mark(1, (height() - markSize) / 2, markSize, markSize);
        const QPixmap pixmap =
            m_selected ? IconResolver::pixmap(QStringLiteral("checkmark.circle.fill"), markSize,
                                              TextStyles::green(pal), devicePixelRatioF())
                       : IconResolver::pixmap(QStringLiteral("circle"), markSize,
                                              TextStyles::secondary(pal), devicePixelRatioF());
        painter.drawPixmap(visual(mark), pixmap);

        const int x = textX;
        const int width = this->width() - x;
        const QFontMetrics titleMetrics(m_titleFont);
        const QFontMetrics subtitleMetrics(m_subtitleFont);
        const int block = titleMetrics.height() + 1 + subtitleMetrics.height();
        // The two lines are centred as one block: in a height of 40, a block of 29 starts at 5 and
        // the subtitle at 5 + 15 + 1 = 21.
        const int top = (height() - block) / 2;
        painter.setFont(m_titleFont);
        painter.setPen(pal.color(QPalette::WindowText));
        // Each text is cut to the width left beside the mark, 200 - 24 = 176 at the hinted width;
        // the tooltip is where longer ones can be read whole.
        painter.drawText(visual(QRect(x, top, width, titleMetrics.height())),
                         Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                         titleMetrics.elidedText(m_title, Qt::ElideRight, width));
        painter.setFont(m_subtitleFont);
        painter.setPen(TextStyles::secondary(pal));
        painter.drawText(
            visual(QRect(x, top + titleMetrics.height() + 1, width, subtitleMetrics.height())),
            Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
            subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, width));
    }

private:
    static constexpr int textX = 16 + 8;

    QString m_title;
    QString m_subtitle;
    bool m_selected;
    QFont m_titleFont;
    QFont m_subtitleFont;
};

class RemoveButton : public PlainButton
{
public:
    // `which` tells a screen reader whose button it is: every line has one.
    RemoveButton(const QString& which, QWidget* parent) : PlainButton(parent)
    {
        setFixedSize(24, 24);
        // tr() is called on ProfileLine because this class has no Q_OBJECT and so no translation
        // context of its own.
        setToolTip(ProfileLine::tr("Remove profile"));
        setAccessibleName(ProfileLine::tr("Remove profile"));
        setAccessibleDescription(which);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBackground(painter);
        const QFont caption = TextStyles::font(font(), TextStyles::Style::Caption);
        // The icon follows the caption font but stays between 12 and 16, so it fits the fixed 24 x
        // 24 button. At 14 it starts at (24 - 14) / 2 = 5; being centred, it needs no mirroring.
        const int size = std::clamp(QFontMetrics(caption).height(), 12, 16);
        const QRect icon((width() - size) / 2, (height() - size) / 2, size, size);
        painter.drawPixmap(icon,
                           IconResolver::pixmap(QStringLiteral("trash"), size,
                                                TextStyles::red(palette()), devicePixelRatioF()));
    }
};

} // namespace

ProfileLine::ProfileLine(const NetworkProfile& profile, bool selected, QWidget* parent)
    : QWidget(parent), m_profile(profile), m_selected(selected),
      m_pick(new PickButton(profile, selected, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(12, 6, 12, 6);
    // The stretch gives this button all the width that the remove button does not need.
    layout->addWidget(m_pick, 1);
    connect(m_pick, &QAbstractButton::clicked, this, &ProfileLine::picked);
    // The selected profile gets no remove button, so it cannot be removed from its own line.
    if (!selected) {
        // The description joins the name and the details, because profiles may share a name and
        // the button's own name is the same on every line.
        m_remove = new RemoveButton(
            (QStringList{m_pick->accessibleName()} + ProfileText::details(profile)).join(u", "),
            this);
        layout->addWidget(m_remove);
        connect(m_remove, &QAbstractButton::clicked, this, &ProfileLine::removeRequested);
    }
}

// Reached by presses in the margins and in the gap between the buttons, and by those a button
// ignores. Accepting the event keeps it from going on to the parent.
void ProfileLine::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ProfileLine::mouseReleaseEvent(QMouseEvent* event)
{
    // Counts as a click only if the left button also went down on the line itself and is released
    // within it. A release passed up by a button whose press began there finds m_pressed false and
    // picks nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the signal, so a slot that runs further events finds no press pending.
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT picked();
}
