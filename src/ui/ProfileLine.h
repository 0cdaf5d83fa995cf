#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QWidget>

class QAbstractButton;

// One profile in the picker's popover: the pick button (mark, title over subtitle) and,
// unless the line is the selected one, a remove button.
class ProfileLine : public QWidget
{
    Q_OBJECT
public:
    ProfileLine(const NetworkProfile& profile, bool selected, QWidget* parent = nullptr);

    const NetworkProfile& profile() const { return m_profile; }
    bool isSelected() const { return m_selected; }
    QAbstractButton* pickButton() const { return m_pick; }
    // Null on the selected line.
    QAbstractButton* removeButton() const { return m_remove; }

Q_SIGNALS:
    void picked();
    void removeRequested();

protected:
    // The padding around the buttons belongs to the pick: no dead space between lines.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    NetworkProfile m_profile;
    bool m_selected;
    QAbstractButton* m_pick;
    QAbstractButton* m_remove = nullptr;
    bool m_pressed = false;
};
