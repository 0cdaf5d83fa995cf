#pragma once

#include "platform/DesktopColorScheme.h"

#include <QPalette>

#include <functional>
#include <optional>

// Gives every window of the app the palette of the desktop's light or dark preference, while
// the app runs. Qt's own palette stays wherever it already suits the preference (a dark Qt
// theme under a dark desktop keeps its colours) or there is none. Main thread.
class SchemePalette
{
public:
    // qtOwn: Qt's own palette as the platform theme gives it now; by default the
    // application's, with ours taken off first.
    explicit SchemePalette(std::function<QPalette()> qtOwn = {});

    // Judged against Qt's own palette at each call: a platform theme that follows the desktop
    // itself may have changed it since, also while one of ours was set.
    void apply(DesktopColorScheme::Scheme scheme);

    static QPalette light();
    static QPalette dark();
    // The palette to set for a preference; none means Qt's own.
    static std::optional<QPalette> forScheme(DesktopColorScheme::Scheme scheme,
                                             const QPalette& qtPalette);

private:
    QPalette qtOwnNow();

    std::function<QPalette()> m_qtOwn;
    // Whether one of ours is set now.
    bool m_ours = false;
};
