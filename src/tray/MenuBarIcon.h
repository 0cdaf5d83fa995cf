#pragma once

#include <QByteArrayView>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The tray's label image: the embedded hub glyph, decoded on every read (nothing cached), or the
// "network" symbol when the embedded text is damaged. It never depends on the connection.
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

    static Label label();
    static Label label(QByteArrayView base64Png);

    // What the tray shows: the themed symbolic icon when the theme has it, else label().
    static QIcon trayIcon();
};
