#pragma once

#include "tray/OutsideClickGuard.h"
#include "tray/PanelPlacement.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

// Holds the menu view: a borderless panel by the tray icon that closes on focus loss, on Escape,
// on a click anywhere outside it and when another window of the app opens, or, with no tray to
// open it from, a normal window titled with the product's name.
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

    // Takes ownership of content.
    explicit PanelWindow(QWidget* content, QWidget* parent = nullptr);
    ~PanelWindow() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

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
    bool closedItselfWithin(std::chrono::milliseconds time) const;

Q_SIGNALS:
    void panelClosed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPanel();
    void closeItself();
    void fitContent();

    QPointer<QWidget> m_content;
    Mode m_mode = Mode::Panel;
    QElapsedTimer m_sinceClosedItself;
    // Under XWayland the compositor centres a managed window and lists it in its task bar; the
    // panel is override-redirect there, placed by us, and grabs the keyboard while open.
    const bool m_unmanaged;
    OutsideClickGuard* m_guard;
    // Set while the panel is open at a placed position.
    std::optional<PanelPlacement::Input> m_placement;
};
