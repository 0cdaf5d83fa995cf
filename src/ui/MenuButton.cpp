/*
 * Runs the stored action on each click; with an empty action a click does nothing.
 */
#include "ui/MenuButton.h"

MenuButton::MenuButton(const QString& title, const QString& icon, Action action, QWidget* parent)
    : MenuLine(title, icon, parent), m_action(std::move(action))
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}
