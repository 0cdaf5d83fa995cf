#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One of the app's windows as the desktop shows it.
struct AppWindow
{
    quint64 id = 0;
    QRect rect;          // on the screen, with any frame the desktop adds
    bool framed = false; // the compositor drew a frame or title bar around it
    QString title;
    QString details; // how the desktop shows it, for the figures
};

// A line of a menu, where the desktop tells them.
struct MenuLine
{
    QString label;
    bool enabled = true;
    QRect box;
    // Whether its check mark shows, where the desktop tells.
    std::optional<bool> checked;
    // A separator drawn right below it.
    bool separatorBelow = false;
};

// A menu on the screen; with no lines its text is read off the screen.
struct ShownMenu
{
    QRect rect;
    QList<MenuLine> lines;
    QString details;
    quint64 window = 0; // the host's window for it, where the driver knows one
};

// Whether the desktop lists a window among its tasks (a task bar, Alt+Tab).
struct TaskListing
{
    bool listed = true;
    QString details;
};

// One desktop under test, as the walkthrough drives it: its own display (X server or
// compositor), bus, HOME and folders, its real bar, and the user's hand on it. Each desktop
// implements it once; the walkthrough and its measures are the same for all.
class DesktopDriver
{
public:
    enum class Button
    {
        Left,
        Right
    };
    // The host's gesture that opens the panel.
    enum class Opening
    {
        Click,
        DoubleClick // GNOME: a single click shows the icon's menu
    };
    enum class Placement
    {
        ByTheClick,     // the app places the panel by the click, beside the bar, out of task lists
        BesideTheBar,   // the same, but the host tells the app no click position
        ByTheCompositor // a native Wayland client: the compositor places and lists it
    };
    struct Closing
    {
        enum Kind
        {
            Escape,
            IconAgain, // a second activation
            ClickAt
        } kind = ClickAt;
        QString what;
        QPoint at;
    };

    virtual ~DesktopDriver() = default;

    // Why the desktop cannot run here (a program it needs is not installed), else empty.
    virtual QString whyNot() = 0;
    // The desktop up with its bar drawn and its tray ready, the pointer away from the bar;
    // empty on success, else what did not start.
    virtual QString start() = 0;

    virtual Opening opening() const { return Opening::Click; }
    // Whether the host may take the first opening gesture for its menu alone, until the item
    // has answered one activation (GNOME's indicators).
    virtual bool firstOpeningMayMiss() const { return false; }
    virtual Placement placement() const { return Placement::ByTheClick; }
    // The ways the open panel closes that this desktop offers, in the order to try them.
    virtual QList<Closing> closings(const QRect& panel) const = 0;
    // Where the bar lists tasks (a task button for the panel would change it); empty if the
    // bar has no task list.
    virtual QRect taskList(const QRect& icon) const = 0;
    // Whether the desktop's colour scheme reaches the panel (dark or not), where it does.
    virtual std::optional<bool> panelDark() const { return std::nullopt; }
    // Why the context menu's disabled state line cannot be read off this desktop's screen
    // (the check is then left out), else empty.
    virtual QString unreadableMenuState() const { return {}; }
    // Whether the driver sees the panel's popovers as windows of their own.
    virtual bool seesPopovers() const { return false; }
    // The button on the icon that shows the app's exported menu, where the desktop draws that
    // menu itself and its lines can be clicked; none where the journeys through it are left out.
    virtual std::optional<Button> nativeMenuButton() const { return std::nullopt; }
    // Switches the desktop's colour scheme while the app runs; false where the driver cannot.
    virtual bool setDarkScheme(bool) { return false; }

    virtual QRect screen() const = 0;
    // The monitors the screen is split into; the panel opens on the icon's.
    virtual QList<QRect> monitors() const { return {screen()}; }
    // Screen pixels per logical pixel there (the desktop's scale): the walkthrough's lengths
    // (the reach, the panel's width) are logical.
    virtual qreal scale() const { return 1.0; }
    virtual QRect bar() const = 0;
    // Where the pointer rests, away from the bar and anything the app shows.
    virtual QPoint parking() const = 0;

    // The caller's programs in the session: HOME and a folder of the test's own.
    virtual QString home() const = 0;
    virtual QString root() const = 0;
    // XDG_CONFIG_HOME of the session's programs, the app's among them.
    virtual QString configHome() const = 0;
    virtual QProcess* spawn(const QString& program, const QStringList& arguments) = 0;
    virtual QString run(const QString& program, const QStringList& arguments) const = 0;
    // Just before the launch, not counted in its time: the desktop settled.
    virtual void beforeLaunch() {}
    // The app as the desktop's launcher starts it.
    virtual QProcess* launchApp() = 0;

    // Where the app's icon is drawn on the bar now: the square its glyph sits in, centred in
    // this box.
    virtual std::optional<QRect> iconBox() = 0;
    // The app's windows shown now, without the clear cover some place under the panel.
    virtual QList<AppWindow> appWindows() = 0;
    virtual TaskListing taskListing(const AppWindow& window) = 0;
    // Clicks there and waits for a menu to show; the menu, if one did.
    virtual std::optional<ShownMenu> openMenu(QPoint at, Button button) = 0;
    // Where an open menu is now: a starved host may still be growing it to its lines.
    virtual QRect menuRect(const ShownMenu& menu) { return menu.rect; }
    virtual void closeMenu() { escape(); }

    virtual void move(QPoint to) = 0;
    virtual void click(QPoint at, Button button = Button::Left) = 0;
    virtual void doubleClick(QPoint at) = 0;
    virtual void escape() = 0;
    // Typed on the keyboard into whatever has the focus (ASCII letters and digits), where the
    // driver can type.
    virtual void type(const QString&) {}
    virtual QImage grab(const QRect& region) = 0;

    // For a failure's report: the windows as the desktop knows them, and the programs' logs.
    virtual QString windowTree() = 0;
    virtual QStringList logFiles() const = 0;
};

// The driver of the desktop a test executable is built for, in one of its styles (a row).
std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style);
