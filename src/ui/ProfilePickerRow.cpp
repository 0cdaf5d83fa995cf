/*
 * Fills the popover's body with a scrollable column of lines, one per profile, and sends each
 * line's two signals through run() to the matching callback. A list that differs from the stored
 * one replaces every line, so a pointer taken from lines() must not be kept across setProfiles().
 * The scroll area's height follows the lines up to a fixed cap.
 */
#include "ui/ProfilePickerRow.h"

#include "ui/Popover.h"
#include "ui/ProfileLine.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ProfilePickerRow::ProfilePickerRow(const QString& title, const QString& icon,
                                   const QList<NetworkProfile>& profiles,
                                   bool showsCurrentSelection, ProfileAction onSelect,
                                   ProfileAction onRemove, QWidget* parent)
    : PopoverRow(title, icon, parent), m_profiles(profiles),
      m_showsCurrentSelection(showsCurrentSelection), m_onSelect(std::move(onSelect)),
      m_onRemove(std::move(onRemove)), m_scroll(new QScrollArea), m_linesWidget(new QWidget),
      m_linesLayout(new QVBoxLayout(m_linesWidget))
{
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(2);
    // Pins the column's size limits to what its lines need, so the resizable scroll area scrolls a
    // long list instead of squeezing it.
    m_linesLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_linesWidget);
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches this fill on, so it has to be switched off afterwards.
    m_linesWidget->setAutoFillBackground(false);
    popover()->setBody(m_scroll);
    rebuildLines();
}

void ProfilePickerRow::setTitle(const QString& title)
{
    if (title == text())
        return;
    setText(title);
    popover()->setHeading(title);
}

void ProfilePickerRow::setProfiles(const QList<NetworkProfile>& profiles)
{
    // An equal list keeps the present lines and the scroll position.
    if (profiles == m_profiles)
        return;
    m_profiles = profiles;
    rebuildLines();
}

void ProfilePickerRow::rebuildLines()
{
    // Later, not now: an operation that replaced the list may be running from one of them.
    for (ProfileLine* line : std::as_const(m_lines)) {
        m_linesLayout->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    m_lines.clear();
    int height = 0;
    for (const NetworkProfile& profile : m_profiles) {
        auto* line =
            new ProfileLine(profile, m_showsCurrentSelection && profile.isCurrent, m_linesWidget);
        // The lambda holds its own copy of the profile, so it stays valid when m_profiles is
        // replaced.
        connect(line, &ProfileLine::picked, this, [this, profile] { run(m_onSelect, profile); });
        connect(line, &ProfileLine::removeRequested, this,
                [this, profile] { run(m_onRemove, profile); });
        m_linesLayout->addWidget(line);
        m_lines.append(line);
        height += line->sizeHint().height();
    }
    // Three lines of 30 pixels and two gaps of 2 give 94; ten give 318, which is cut to 240.
    // Without the check an empty list would come to -2.
    if (!m_profiles.isEmpty())
        height += m_linesLayout->spacing() * int(m_profiles.size() - 1);
    m_scroll->setFixedHeight(std::min(height, maximumListHeight));
    if (popover()->isVisible())
        popover()->adjustSize();
}

void ProfilePickerRow::run(const ProfileAction& action, const NetworkProfile& profile)
{
    // The operation may replace the lists; keep what it needs before the popover goes.
    const ProfileAction copy = action;
    const NetworkProfile chosen = profile;
    setPopoverPresented(false);
    // With an empty callback the popover still closes and nothing else happens.
    if (copy)
        copy(chosen);
}
