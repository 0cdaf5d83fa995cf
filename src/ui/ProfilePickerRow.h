#pragma once

#include "core/profiles/NetworkProfile.h"
#include "ui/PopoverRow.h"

#include <QList>

#include <functional>

class ProfileLine;
class QScrollArea;
class QVBoxLayout;

// A menu line whose popover lists profiles to pick or remove. What a pick or a removal does
// belongs to its creator; the popover closes before either runs.
class ProfilePickerRow : public PopoverRow
{
    Q_OBJECT
public:
    using ProfileAction = std::function<void(const NetworkProfile&)>;
    static constexpr int maximumListHeight = 240;

    ProfilePickerRow(const QString& title, const QString& icon,
                     const QList<NetworkProfile>& profiles, bool showsCurrentSelection,
                     ProfileAction onSelect, ProfileAction onRemove, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setProfiles(const QList<NetworkProfile>& profiles);
    const QList<NetworkProfile>& profiles() const { return m_profiles; }
    bool showsCurrentSelection() const { return m_showsCurrentSelection; }

    const QList<ProfileLine*>& lines() const { return m_lines; }

private:
    void rebuildLines();
    void run(const ProfileAction& action, const NetworkProfile& profile);

    QList<NetworkProfile> m_profiles;
    bool m_showsCurrentSelection;
    ProfileAction m_onSelect;
    ProfileAction m_onRemove;
    QScrollArea* m_scroll;
    QWidget* m_linesWidget;
    QVBoxLayout* m_linesLayout;
    QList<ProfileLine*> m_lines;
};
