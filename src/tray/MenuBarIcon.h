#pragma once

#include <QByteArrayView>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The tray's label image: the embedded hub glyph, decoded on every read (nothing cached), or the
// "network" symbol when the embedded text is damaged. On Linux the bar also tells the state: a
// theme name and a bitmap per state; the macOS template image stays the same in every state.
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

    static inline const QString accessibleDescription = QStringLiteral("Corvane Network");
    static inline const QString fallbackSymbol = QStringLiteral("network");
    // The installed symbolic SVG of the same glyph, which panels recolour.
    static inline const QString themeIconName = QStringLiteral("corvane-network-symbolic");
    static inline const QString offlineThemeIconName =
        QStringLiteral("corvane-network-offline-symbolic");

    static Label label();
    static Label label(QByteArrayView base64Png);

    // The theme name for the state.
    static QString themeName(bool connected);
    // The bitmap for hosts that draw ours; null when the embedded image is damaged.
    static QPixmap pixmap(bool connected);

    // What the tray shows: the themed symbolic icon when the theme has it, else label().
    static QIcon trayIcon(bool connected = true);
};
