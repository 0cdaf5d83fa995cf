#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QWidget;

// Tells a borderless panel when the user has gone elsewhere: a click outside it, the focus
// moving to another application, or another window of the app opening. Where the desktop
// takes no focus (GNOME's empty desktop and clock, a dock) only an X11 pointer grab tells of a
// click outside; under XWayland the grab sees no click on the compositor's desktop or bar, so
// a clear window over the whole desktop, with a hole where the panel is, takes those clicks.
// Armed while the panel is shown. Main thread.
class OutsideClickGuard : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        // The grab is tried again this often while the window maps or a popover of the panel
        // holds the grab for itself...
        std::chrono::milliseconds grabRetry{50};
        // ...for this long.
        std::chrono::milliseconds grabFor{2000};
    };

    // unmanaged: the panel bypasses the window manager (under XWayland), so no focus reaches
    // it and it takes the keyboard itself.
    OutsideClickGuard(QWidget* panel, bool unmanaged, Timings timings);
    OutsideClickGuard(QWidget* panel, bool unmanaged);
    ~OutsideClickGuard() override;

    // The panel has just been shown (again).
    void arm();
    // The panel has hidden; ends the grabs.
    void disarm();

Q_SIGNALS:
    // A click outside, or the focus gone to another application.
    void userLeft();
    // Another window of the app is opening: it is to have the focus and the clicks.
    void otherWindowOpening();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grabOutsideClicks();
    void startGrabbing();
    void coverOutside();
    void closeIfFocusLeft();
    bool focusStaysWithPanel() const;
    bool isOwnWindow(const QWidget* widget) const;
    // Whether another window of the app is at that global point.
    bool overOwnWindow(QPoint global) const;

    QWidget* m_panel;
    const bool m_unmanaged;
    Timings m_timings;
    bool m_armed = false;
    QTimer m_grabRetry;
    int m_grabTriesLeft = 0;
    bool m_grabbed = false;
    bool m_keyboardGrabbed = false;
    bool m_outsidePress = false;
    bool m_popoverClosedOutside = false;
    std::unique_ptr<QWidget> m_cover;
};
