#include "tray/MenuBarIcon.h"

#include "tray/MenuBarIconData.h"

#include <QApplication>
#include <QImage>
#include <QStyle>

MenuBarIcon::Label MenuBarIcon::label()
{
    return label(QByteArrayView(MenuBarIconData::base64Png));
}

MenuBarIcon::Label MenuBarIcon::label(QByteArrayView base64Png)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64Png.toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QImage image;
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
        !decoded.decoded.isEmpty())
        image = QImage::fromData(decoded.decoded, "PNG");
    if (image.isNull()) {
        Label fallback;
        fallback.icon = QIcon::fromTheme(fallbackSymbol);
        fallback.symbolName = fallbackSymbol;
        fallback.accessibleDescription = accessibleDescription;
        return fallback;
    }
    Label label;
    label.pixmap = QPixmap::fromImage(image);
    label.pixmap.setDevicePixelRatio(2.0);
    label.icon = QIcon(label.pixmap);
    label.icon.setIsMask(true);
    label.isTemplate = true;
    label.accessibleDescription = accessibleDescription;
    return label;
}

QString MenuBarIcon::themeName(bool connected)
{
    return connected ? themeIconName : offlineThemeIconName;
}

QPixmap MenuBarIcon::pixmap(bool connected)
{
    // One glyph for both states until an offline bitmap is drawn.
    Q_UNUSED(connected);
    return label().pixmap;
}

QIcon MenuBarIcon::trayIcon(bool connected)
{
    if (QIcon::hasThemeIcon(themeName(connected))) {
        QIcon themed = QIcon::fromTheme(themeName(connected));
        themed.setIsMask(true);
        return themed;
    }
    Label embedded = label();
    // A tray refuses a null icon; the style's network drive is the last resort.
    if (embedded.icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    return embedded.icon;
}
