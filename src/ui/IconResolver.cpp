#include "ui/IconResolver.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace IconResolver {

namespace {

QString glyphPath(const QString& identifier)
{
    return QStringLiteral(":/icons/") + identifier + QStringLiteral(".svg");
}

// Keeps the shape, replaces every colour: theme icons and our glyphs alike follow the text.
QPixmap tinted(QPixmap source, const QColor& color)
{
    QPainter painter(&source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(source.rect(), color);
    return source;
}

QString cacheKey(const char* kind, const QString& identifier, int size, const QColor& color,
                 qreal ratio)
{
    return QStringLiteral("corvane-icon:%1:%2:%3:%4:%5")
        .arg(QLatin1String(kind), identifier)
        .arg(size)
        .arg(color.rgba(), 0, 16)
        .arg(ratio);
}

bool isEmpty(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

QPixmap blank(int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QString themeName(const QString& identifier)
{
    // Only names whose icon means the command in the themes people use (Adwaita and Breeze,
    // light and dark, looked at): the others draw something else there (a gear for updates, a
    // shield for the network, a window for quit, a broken plug for offline), so those symbols,
    // with the selection marks, the chevron and the switch arrows, stay ours.
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("key"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
    };
    return names.value(identifier);
}

bool hasGlyph(const QString& identifier)
{
    return !identifier.isEmpty() && QFile::exists(glyphPath(identifier));
}

QPixmap glyph(const QString& identifier, int size, const QColor& color, qreal ratio)
{
    if (!hasGlyph(identifier))
        return {};
    const QString key = cacheKey("glyph", identifier, size, color, ratio);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    result = blank(size, ratio);
    QSvgRenderer renderer(glyphPath(identifier));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    result = tinted(result, color);
    QPixmapCache::insert(key, result);
    return result;
}

QPixmap pixmap(const QString& identifier, int size, const QColor& color, qreal ratio)
{
    const QString name = themeName(identifier);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        const QString key = cacheKey("theme", identifier, size, color, ratio);
        QPixmap result;
        if (QPixmapCache::find(key, &result))
            return result;
        result = blank(size, ratio);
        QPainter painter(&result);
        QIcon::fromTheme(name).paint(&painter, QRect(0, 0, size, size));
        painter.end();
        // A theme of SVG icons paints nothing without Qt's SVG icon plugin: use our glyph.
        if (!isEmpty(result)) {
            result = tinted(result, color);
            QPixmapCache::insert(key, result);
            return result;
        }
    }
    return glyph(identifier, size, color, ratio);
}

} // namespace IconResolver
