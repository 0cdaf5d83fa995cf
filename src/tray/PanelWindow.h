#pragma once

#include "tray/PanelPlacement.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

// Holds the menu view: a borderless panel by the tray icon that closes on focus loss, on Escape
// and on a click anywhere outside it, or, with no tray to open it from, a normal window titled
// "Corvane Network".
class PanelWindow : public QWidget
{
    Q_OBJECT
public:
    enum class Mode
    {
        Panel,
        Window
    };
    Q_ENUM(Mode)

    static inline const QString title = QStringLiteral("Corvane Network");

    // Takes ownership of content.
    explicit PanelWindow(QWidget* content, QWidget* parent = nullptr);
    ~PanelWindow() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QWidget* content() const { return m_content; }

    // Shows the panel at a global position (Panel mode) and gives it the focus.
    void showAt(QPoint topLeft);
    // Shows the panel where placement puts it for its own size, or as a window where it cannot
    // be placed. While it stays open, a change of size places it again from the same anchor, so
    // a panel by a bottom bar grows upwards and never leaves the screen.
    void showPlaced(PanelPlacement::Input placement);
    // Shows the borderless panel where the compositor puts it: a native Wayland client cannot
    // place its windows. It closes as the placed panel does (Escape, focus loss, the icon).
    void showUnplaced();
    void showAsWindow();
    // Escape in the menu: closes the panel; the stand-in window stays.
    void closePanel();
    // True for a short while after the panel closed itself on focus loss or an outside click:
    // that click may have been on the tray icon, and must not reopen the panel it just closed.
    bool closedItselfWithin(int milliseconds) const;

Q_SIGNALS:
    void panelClosed();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPanel();
    void grabOutsideClicks();
    void coverOutside();
    void closeOnOutsideClick();
    void fitContent();
    void closeIfFocusLeft();
    bool focusStaysWithUs() const;

    QPointer<QWidget> m_content;
    Mode m_mode = Mode::Panel;
    QElapsedTimer m_sinceClosedItself;
    // Where the desktop takes no focus (GNOME's empty desktop and clock, a dock), only a grab
    // tells of a click outside. Tried again while the window maps or a popover of ours has
    // taken the grab for itself.
    QTimer m_grabRetry;
    int m_grabTries = 0;
    bool m_grabbed = false;
    bool m_keyboardGrabbed = false;
    // Under XWayland the compositor centres a managed window and lists it in its task bar; the
    // panel is override-redirect there, placed by us, and grabs the keyboard while open.
    const bool m_unmanaged;
    bool m_outsidePress = false;
    // Under XWayland the grab sees no click on the compositor's desktop or bar: a clear window
    // over the whole desktop, with a hole where the panel is, takes those clicks instead.
    std::unique_ptr<QWidget> m_outsideCover;
    // Set while the panel is open at a placed position.
    std::optional<PanelPlacement::Input> m_placement;
};
