#pragma once

class QWidget;

// Brings a top-level window to the front and gives it the keyboard, also when another
// application holds the focus.
class WindowActivation
{
public:
    static void activate(QWidget* window);

    WindowActivation() = delete;
};
