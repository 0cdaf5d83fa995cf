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

QIcon MenuBarIcon::trayIcon()
{
    if (QIcon::hasThemeIcon(themeIconName)) {
        QIcon themed = QIcon::fromTheme(themeIconName);
        themed.setIsMask(true);
        return themed;
    }
    Label embedded = label();
    // A tray refuses a null icon; the style's network drive is the last resort.
    if (embedded.icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    return embedded.icon;
}
