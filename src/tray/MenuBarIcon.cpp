/*
 * Supplies the tray's images by two routes. The embedded PNG is decoded into a template label,
 * with a theme symbol as fallback, and that is what the macOS tray icon uses. Elsewhere the glyph
 * is built as a vector path, slashed when not connected, and painted by an icon engine at the size
 * asked for. The remaining functions choose the symbolic icon name, judge whether a desktop
 * recolours such icons and locate the icon folder.
 */
#include "tray/MenuBarIcon.h"

#include "core/ProductName.h"
#include "platform/X11Desktop.h"
#include "tray/MenuBarIconData.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

namespace Glyph = MenuBarIconData;

// The strip along a line, width wide, with flat ends.
QPainterPath strip(QPointF from, QPointF to, double width)
{
    // Flat caps end the strip exactly at its two points, so the slash keeps its stated length.
    QPainterPath line(from);
    line.lineTo(to);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(line);
}

// The glyph in its 36-unit square, the same shapes as the symbolic SVGs.
QPainterPath glyphPath(bool connected)
{
    const QPointF centre(Glyph::size / 2, Glyph::size / 2);
    QPainterPath shapes;
    // Hub, spokes and dots overlap. Under the default odd-even rule the overlaps would turn into
    // holes.
    shapes.setFillRule(Qt::WindingFill);
    shapes.addEllipse(centre, Glyph::hubRadius, Glyph::hubRadius);
    for (int i = 0; i < Glyph::dots; ++i) {
        // The start at minus a quarter turn puts the first dot straight above the centre, since y
        // grows downwards: (18, 18 - 13) = (18, 5). The others follow clockwise, about 51.4
        // degrees apart.
        const double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / Glyph::dots;
        const QPointF dot = centre + Glyph::spokeLength * QPointF(std::cos(angle), std::sin(angle));
        shapes.addEllipse(dot, Glyph::dotRadius, Glyph::dotRadius);
        shapes.addPath(strip(centre, dot, Glyph::lineWidth));
    }
    shapes = shapes.simplified();
    if (connected)
        return shapes;
    // Top left to bottom right, with a gap cut out on either side of the slash.
    const QPointF along(1, 1);
    // The vector (1, 1) is √2 long, so a half length of 17 along the diagonal is about 12.02 on
    // each axis, and the slash runs from about (5.98, 5.98) to (30.02, 30.02).
    const double d = Glyph::slashHalfLength / std::sqrt(2.0);
    // The gap strip is 3.2 + 2 * 1.8 = 6.8 wide and runs past the square's corners, so it cuts
    // right through the glyph. The slash is united after the cut, or it would be removed too.
    const QPainterPath gap = strip(centre - Glyph::size * along, centre + Glyph::size * along,
                                   Glyph::slashWidth + 2 * Glyph::slashGap);
    return shapes.subtracted(gap).united(
        strip(centre - d * along, centre + d * along, Glyph::slashWidth));
}

const QColor glyphLight(0xf8, 0xf8, 0xf8);
const QColor glyphOutline(0x1c, 0x1c, 0x1c);

QImage drawGlyph(bool connected, int size, std::optional<QColor> foreground)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = size / Glyph::size;
    painter.scale(scale, scale);
    const QPainterPath glyph = glyphPath(connected);
    if (foreground) {
        painter.fillPath(glyph, *foreground);
        return image;
    }
    // About a device pixel of outline at tray sizes, growing with larger icons.
    QPainterPathStroker outline;
    // Half of a stroke falls outside the edge, hence the factor 2, and dividing by scale turns
    // device pixels into glyph units. At size 22 the width is 2 / (22 / 36), about 3.3 units,
    // which shows one pixel outside; at 44 it shows two.
    outline.setWidth(2 * std::max(1.0, size / 22.0) / scale);
    outline.setJoinStyle(Qt::RoundJoin);
    // The dark shape goes first; the light glyph then covers its inner half and leaves just the
    // rim.
    painter.fillPath(outline.createStroke(glyph).united(glyph), glyphOutline);
    painter.fillPath(glyph, glyphLight);
    return image;
}

// Draws the glyph at the size each paint asks for, instead of scaling one bitmap.
class TrayGlyphEngine : public QIconEngine
{
public:
    TrayGlyphEngine(bool connected, std::optional<QColor> foreground)
        : m_connected(connected), m_foreground(foreground)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        // The shorter side decides, in device pixels: 22 x 24 at scale 1.5 gives 33. The pixmap is
        // then marked with that scale, so it still measures 22 in logical units. Mode and state
        // are ignored, so a disabled icon looks the same.
        const int side = std::max(1, int(std::min(size.width(), size.height()) * scale));
        QPixmap pixmap = MenuBarIcon::pixmap(m_connected, side, m_foreground);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Suggestions for callers that choose from a list; other sizes are drawn just as well.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
    }

    QIconEngine* clone() const override { return new TrayGlyphEngine(*this); }
    QString key() const override { return QStringLiteral("corvane-tray-glyph"); }

private:
    bool m_connected;
    std::optional<QColor> m_foreground;
};

} // namespace

MenuBarIcon::Label MenuBarIcon::label()
{
    // The view stops at the array's terminating null, which the strict decoder below would reject.
    return label(QByteArrayView(MenuBarIconData::base64Png));
}

MenuBarIcon::Label MenuBarIcon::label(QByteArrayView base64Png)
{
    // Aborting on errors makes a stray character fail the decoding, where the default would skip
    // it and pass on altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64Png.toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QImage image;
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
        !decoded.decoded.isEmpty())
        image = QImage::fromData(decoded.decoded, "PNG");
    // Damaged base64, empty data and bytes that are no PNG all end here. The fallback label keeps
    // a null pixmap and isTemplate false, and its icon may be null if the theme lacks the symbol.
    if (image.isNull()) {
        Label fallback;
        fallback.icon = QIcon::fromTheme(fallbackSymbol);
        fallback.symbolName = fallbackSymbol;
        fallback.accessibleDescription = productName;
        return fallback;
    }
    Label label;
    label.pixmap = QPixmap::fromImage(image);
    // Set before the icon is made from the pixmap, so the icon carries the ratio too.
    label.pixmap.setDevicePixelRatio(2.0);
    label.icon = QIcon(label.pixmap);
    label.icon.setIsMask(true);
    label.isTemplate = true;
    label.accessibleDescription = productName;
    return label;
}

QString MenuBarIcon::themeIconNameFor(bool connected)
{
    return connected ? themeIconName : offlineThemeIconName;
}

bool MenuBarIcon::hostRecoloursSymbolicIcons(QStringView currentDesktop)
{
    // As the desktops name themselves, e.g. "ubuntu:GNOME", "KDE", "XFCE".
    static const QLatin1StringView recolouring[] = {
        QLatin1StringView("KDE"), QLatin1StringView("GNOME"), QLatin1StringView("XFCE")};
    // Whole entries are compared, not substrings: "ubuntu:GNOME" matches by its second entry,
    // while "GNOME-Classic" alone does not. An empty value gives false.
    for (const QStringView desktop : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        for (const QLatin1StringView name : recolouring) {
            if (desktop.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString MenuBarIcon::iconThemePath()
{
    const QString path =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    // The connected icon stands for the whole set; the offline one is not looked for.
    const QString icon =
        path + QStringLiteral("/hicolor/scalable/status/") + themeIconName + QStringLiteral(".svg");
    return QFileInfo::exists(icon) ? path : QString();
}

QPixmap MenuBarIcon::pixmap(bool connected, int size, std::optional<QColor> foreground)
{
    // A size of zero or less becomes 1, since an empty image could not be painted on.
    return QPixmap::fromImage(drawGlyph(connected, std::max(size, 1), foreground));
}

QIcon MenuBarIcon::trayIcon(bool connected)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(connected);
    Label embedded = label();
    // A tray refuses a null icon; the style's network drive is the last resort.
    if (embedded.icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    return embedded.icon;
#else
    // QIcon takes ownership of the engine. The foreground is read once, here, so a later change of
    // the tray's colour shows only in a newly made icon.
    return QIcon(new TrayGlyphEngine(connected, X11Desktop::systemTrayForeground()));
#endif
}
