#pragma once

#include "platform/DesktopColorScheme.h"

#include <QPalette>

#include <optional>

// Gives every window of the app the palette of the desktop's light or dark preference, while
// the app runs. Qt's own palette stays wherever it already suits the preference (a dark Qt
// theme under a dark desktop keeps its colours) or there is none. Main thread.
class SchemePalette
{
public:
    // Takes Qt's palette as it is now as the one to keep, and again at each apply() while
    // none of ours is set.
    SchemePalette();

    void apply(DesktopColorScheme::Scheme scheme);

    static QPalette light();
    static QPalette dark();
    // The palette to set for a preference; none means Qt's own.
    static std::optional<QPalette> forScheme(DesktopColorScheme::Scheme scheme,
                                             const QPalette& qtPalette);

private:
    QPalette m_qtPalette;
    // Whether one of ours is set now.
    bool m_ours = false;
};
