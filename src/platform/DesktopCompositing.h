#pragma once

// Whether the desktop blends translucent windows with what lies beneath them. On X11 that
// needs a compositing manager; without one, transparent pixels show black.
class DesktopCompositing
{
public:
    static bool isActive();

    DesktopCompositing() = delete;
};
