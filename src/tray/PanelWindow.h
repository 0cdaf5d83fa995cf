#pragma once

#include "tray/PanelPlacement.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

// Holds the menu view: a borderless panel by the tray icon that closes on focus loss and on
// Escape, or, with no tray to open it from, a normal window titled "Corvane Network".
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

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QWidget* content() const { return m_content; }

    // Shows the panel at a global position (Panel mode) and gives it the focus.
    void showAt(QPoint topLeft);
    // Shows the panel where placement puts it for its own size, or as a window where it cannot
    // be placed. While it stays open, a change of size places it again from the same anchor, so
    // a panel by a bottom bar grows upwards and never leaves the screen.
    void showPlaced(PanelPlacement::Input placement);
    void showAsWindow();
    // Escape in the menu: closes the panel; the stand-in window stays.
    void closePanel();
    // True for a short while after the panel closed itself on focus loss: a click on the tray
    // icon takes the focus first, and must not reopen the panel it just closed.
    bool closedByFocusLossWithin(int milliseconds) const;

Q_SIGNALS:
    void panelClosed();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeIfFocusLeft();
    bool focusStaysWithUs() const;

    QPointer<QWidget> m_content;
    Mode m_mode = Mode::Panel;
    QElapsedTimer m_sinceFocusLoss;
    // Set while the panel is open at a placed position.
    std::optional<PanelPlacement::Input> m_placement;
};
