#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include <optional>

// The tray's images. On macOS the label is the embedded template glyph, decoded on every read
// (nothing cached), or the "network" symbol when the embedded text is damaged; it looks the
// same in every state. On Linux the icon tells connected from not connected: the installed
// symbolic icons by name for hosts that recolour them, or our own drawing of the same glyph
// for trays that show our pixmap as it is.
class MenuBarIcon
{
public:
    struct Label
    {
        QIcon icon;
        // The bitmap behind icon: 36 x 36 pixels at a device pixel ratio of 2 (18 x 18 points).
        QPixmap pixmap;
        // A mask: the tray draws it in its own text colour.
        bool isTemplate = false;
        // Set for the fallback: the theme symbol it stands for.
        QString symbolName;
        QString accessibleDescription;
    };

    static inline const QString fallbackSymbol = QStringLiteral("network");
    // The installed symbolic SVGs of the glyph (hicolor/scalable/status), which hosts recolour.
    static inline const QString themeIconName = QStringLiteral("corvane-network-symbolic");
    static inline const QString offlineThemeIconName =
        QStringLiteral("corvane-network-offline-symbolic");

    static Label label();
    static Label label(QByteArrayView base64Png);

    static QString themeIconNameFor(bool connected);
    // Whether the tray host of the desktop named by XDG_CURRENT_DESKTOP (a colon-separated
    // list) draws a symbolic icon it loads by name in its bar's text colour. KDE, GNOME (its
    // indicator extension) and XFCE do. LXQt's panel and waybar (sway) draw the SVG as it is,
    // grey #bebebe at 1.6:1 on a light bar, and an unknown host may too: those get no name and
    // draw our pixmap, which reads on any bar.
    static bool hostRecoloursSymbolicIcons(QStringView currentDesktop);
    // The icon theme folder beside the executable, <bin>/../share/icons, when it holds our
    // icons (installed, or laid out by the build): a host's IconThemePath. Else empty.
    static QString iconThemePath();

    // The glyph at size x size device pixels for trays that draw our pixmap: in the colour the
    // tray asks for where it names one, else light with a dark outline, which reads on light
    // and dark bars alike. Not connected: the glyph slashed.
    static QPixmap pixmap(bool connected, int size = 22,
                          std::optional<QColor> foreground = std::nullopt);

    // What Qt's tray icon shows (an XEmbed tray): the drawn glyph at whatever size the tray
    // asks, in the colour the tray sets. Hosts that load icons by name get the name from our
    // own item instead. macOS: the template label in every state.
    static QIcon trayIcon(bool connected);
};
