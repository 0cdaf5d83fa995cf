#pragma once

#include "ui/MenuLine.h"

#include <functional>

// A plain command line of the menu: icon, title, and an action run once per click. It has no
// state and no highlight of its own.
class MenuButton : public MenuLine
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    MenuButton(const QString& title, const QString& icon, Action action, QWidget* parent = nullptr);

private:
    Action m_action;
};
