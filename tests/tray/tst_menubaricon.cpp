// The tray icon on the bars people run: the drawn glyph as XEmbed trays show it, and the
// symbolic SVGs as KDE and GTK hosts recolour them, measured against each bar's colour.
#include "tray/MenuBarIcon.h"
#include "tray/MenuBarIconData.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

struct Bar
{
    const char* name;
    QColor background;
    // The text colour of the desktop's panel, which hosts recolour symbolic icons to.
    QColor text;
};

const Bar bars[] = {
    {"Adwaita light", QColor(0xf6, 0xf5, 0xf4), QColor(0x2e, 0x34, 0x36)},
    {"Breeze light", QColor(0xef, 0xf0, 0xf1), QColor(0x23, 0x26, 0x29)},
    {"Clearlooks", QColor(0xdc, 0xda, 0xd5), QColor(0x00, 0x00, 0x00)},
    {"black (GNOME, tint2)", QColor(0x00, 0x00, 0x00), QColor(0xff, 0xff, 0xff)},
    {"Adwaita dark", QColor(0x2e, 0x34, 0x36), QColor(0xee, 0xee, 0xec)},
    {"Breeze dark", QColor(0x31, 0x36, 0x3b), QColor(0xfc, 0xfc, 0xfc)},
};

double luminance(const QColor& c)
{
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast against the bar that a share of the icon's drawn pixels (half opaque or more)
// reach, composited over the bar as the tray shows them; 0 when nothing is drawn.
double contrastReachedBy(const QImage& icon, const QColor& bar, double share)
{
    QImage over(icon.size(), QImage::Format_RGB32);
    over.fill(bar);
    QPainter(&over).drawImage(0, 0, icon);
    QList<double> values;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) >= 128)
                values.append(contrast(over.pixelColor(x, y), bar));
        }
    }
    // Fewer than a tenth of the square drawn is no icon at all.
    if (values.size() < icon.width() * icon.height() / 10)
        return 0;
    std::sort(values.begin(), values.end(), std::greater<>());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(values.size() * share)));
}

QByteArray symbolicSvg(bool connected)
{
    QFile file(MenuBarIcon::iconThemePath() + u"/hicolor/scalable/status/"_s +
               MenuBarIcon::themeIconNameFor(connected) + u".svg"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// KDE replaces the colour scheme's style sheet with its own colours.
QByteArray recolouredAsKde(QByteArray svg, const QColor& text)
{
    static const QRegularExpression sheet(uR"((<style id="current-color-scheme"[^>]*>)[^<]*)"_s);
    return QString::fromUtf8(svg)
        .replace(sheet, u"\\1.ColorScheme-Text { color:%1; }"_s.arg(text.name()))
        .toUtf8();
}

// GTK's symbolic loader (and GNOME Shell's copy of it) overrides the fill of every rect, circle
// and path with the foreground colour ("rect,circle,path { fill: ... !important }"), and
// nothing else: no stroke, no other element. Qt's SVG renderer lets attributes win over a
// style sheet, so the override is written into the elements here.
QByteArray recolouredAsGtk(QByteArray svg, const QColor& text)
{
    static const QRegularExpression shape(uR"(<(rect|circle|path)\b([^>]*?)(/?)>)"_s);
    static const QRegularExpression fill(uR"(\sfill="[^"]*")"_s);
    QString out = QString::fromUtf8(svg);
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& m : shape.globalMatch(out)) {
        result += out.mid(last, m.capturedStart() - last);
        QString attributes = m.captured(2);
        attributes.remove(fill);
        result +=
            u"<%1 fill=\"%2\"%3%4>"_s.arg(m.captured(1), text.name(), attributes, m.captured(3));
        last = m.capturedEnd();
    }
    result += out.mid(last);
    return result.toUtf8();
}

QImage renderSvg(const QByteArray& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

enum class Drawing
{
    OurPixmap,
    TrayColours,
    RecolouredByKde,
    RecolouredByGtk
};

QImage draw(Drawing drawing, bool connected, const Bar& bar, int size)
{
    switch (drawing) {
    case Drawing::OurPixmap:
        return MenuBarIcon::pixmap(connected, size).toImage();
    case Drawing::TrayColours:
        return MenuBarIcon::pixmap(connected, size, bar.text).toImage();
    case Drawing::RecolouredByKde:
        return renderSvg(recolouredAsKde(symbolicSvg(connected), bar.text), size);
    case Drawing::RecolouredByGtk:
        return renderSvg(recolouredAsGtk(symbolicSvg(connected), bar.text), size);
    }
    return {};
}

double drawnOverlap(const QImage& a, const QImage& b)
{
    int both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = qAlpha(a.pixel(x, y)) >= 128, inB = qAlpha(b.pixel(x, y)) >= 128;
            both += inA && inB;
            either += inA || inB;
        }
    }
    return either ? double(both) / either : 0;
}

} // namespace

Q_DECLARE_METATYPE(Drawing)

class TestMenuBarIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void symbolicIconsAreFilledShapesOnly_data();
    void symbolicIconsAreFilledShapesOnly();
    void legibleOnEveryBar_data();
    void legibleOnEveryBar();
    void notConnectedIsTheGlyphSlashed_data();
    void notConnectedIsTheGlyphSlashed();
    void iconsLieBesideTheExecutable();
    void qtTrayIconIsTheDrawnGlyph();
    void onlyRecolouringHostsGetTheName_data();
    void onlyRecolouringHostsGetTheName();
    void embeddedIconIsAMaskAtTwoPixelsAPoint();
    void damagedIconFallsBack_data();
    void damagedIconFallsBack();
};

void TestMenuBarIcon::symbolicIconsAreFilledShapesOnly_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addRow("connected") << true;
    QTest::addRow("not connected") << false;
}

void TestMenuBarIcon::symbolicIconsAreFilledShapesOnly()
{
    QFETCH(bool, connected);
    const QByteArray svg = symbolicSvg(connected);
    QVERIFY(!svg.isEmpty());
    QXmlStreamReader xml(svg);
    int shapes = 0;
    bool sheet = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString element = xml.name().toString();
        const QXmlStreamAttributes attributes = xml.attributes();
        for (const QXmlStreamAttribute& attribute : attributes) {
            const QString name = attribute.name().toString();
            QVERIFY2(!name.startsWith(u"stroke"_s) && name != u"style"_s,
                     qPrintable(element + u' ' + name));
        }
        if (element == u"style"_s) {
            QCOMPARE(attributes.value(u"id"_s), u"current-color-scheme"_s);
            sheet = xml.readElementText().contains(u".ColorScheme-Text"_s);
        } else if (element == u"circle"_s || element == u"path"_s) {
            ++shapes;
            QCOMPARE(attributes.value(u"class"_s), u"ColorScheme-Text"_s);
            QCOMPARE(attributes.value(u"fill"_s), u"currentColor"_s);
        } else {
            QCOMPARE(element, u"svg"_s);
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(sheet);
    QVERIFY(shapes >= 8);
}

void TestMenuBarIcon::legibleOnEveryBar_data()
{
    QTest::addColumn<Drawing>("drawing");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("bar");

    const struct
    {
        const char* name;
        Drawing drawing;
    } drawings[] = {{"pixmap", Drawing::OurPixmap},
                    {"tray colours", Drawing::TrayColours},
                    {"KDE", Drawing::RecolouredByKde},
                    {"GTK", Drawing::RecolouredByGtk}};
    for (const auto& d : drawings) {
        for (int bar = 0; bar < int(std::size(bars)); ++bar) {
            for (const bool connected : {true, false}) {
                QTest::addRow("%s, %s, %s", d.name, bars[bar].name,
                              connected ? "connected" : "not connected")
                    << d.drawing << connected << bar;
            }
        }
    }
}

void TestMenuBarIcon::legibleOnEveryBar()
{
    QFETCH(Drawing, drawing);
    QFETCH(bool, connected);
    QFETCH(int, bar);
    const Bar& on = bars[bar];
    const bool recoloured = drawing != Drawing::OurPixmap;
    // A recoloured icon is all in the host's colour: half its drawn pixels reach what its
    // edges allow. Our glyph shows its shape by its fill on dark bars and by its outline on
    // light ones, each more than a third of it.
    const double share = recoloured ? 0.5 : 1.0 / 3;
    double least = 100;
    for (const int size : {16, 22, 24, 32}) {
        const QImage icon = draw(drawing, connected, on, size);
        if (recoloured) {
            // Nothing keeps a colour of its own (a stroke the host does not recolour).
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor colour = icon.pixelColor(x, y);
                    if (colour.alpha() < 64)
                        continue;
                    QVERIFY2(
                        std::abs(colour.red() - on.text.red()) <= 8 &&
                            std::abs(colour.green() - on.text.green()) <= 8 &&
                            std::abs(colour.blue() - on.text.blue()) <= 8,
                        qPrintable(
                            u"%1 at %2,%3 of %4 px"_s.arg(colour.name()).arg(x).arg(y).arg(size)));
                }
            }
        }
        const double value = contrastReachedBy(icon, on.background, share);
        QVERIFY2(value >= 3.0, qPrintable(u"%1:1 at %2 px"_s.arg(value, 0, 'f', 2).arg(size)));
        least = std::min(least, value);
    }
    qInfo("contrast %.2f:1", least);
}

void TestMenuBarIcon::notConnectedIsTheGlyphSlashed_data()
{
    QTest::addColumn<Drawing>("drawing");
    QTest::addRow("pixmap") << Drawing::TrayColours;
    QTest::addRow("symbolic") << Drawing::RecolouredByGtk;
}

void TestMenuBarIcon::notConnectedIsTheGlyphSlashed()
{
    QFETCH(Drawing, drawing);
    const Bar& bar = bars[0];
    const QImage connected = draw(drawing, true, bar, 24);
    const QImage offline = draw(drawing, false, bar, 24);
    // Distinct at a glance, and still the same glyph.
    const double overlap = drawnOverlap(connected, offline);
    QVERIFY2(overlap < 0.8 && overlap > 0.4, qPrintable(QString::number(overlap)));
    // The drawn glyph and the installed SVG are the same shapes.
    for (const bool state : {true, false}) {
        const double same = drawnOverlap(draw(Drawing::TrayColours, state, bar, 36),
                                         draw(Drawing::RecolouredByGtk, state, bar, 36));
        QVERIFY2(same > 0.9, qPrintable(QString::number(same)));
    }
}

// Run from the build folder, the icons are laid out as they are installed, in a folder that
// is a theme path of its own.
void TestMenuBarIcon::iconsLieBesideTheExecutable()
{
    const QString path = MenuBarIcon::iconThemePath();
    QCOMPARE(path, QDir::cleanPath(QStringLiteral(CORVANE_TEST_BIN) + u"/../share/icons"_s));
    QVERIFY(QFile::exists(path + u"/hicolor/index.theme"_s));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({path});
    QIcon::setThemeName(u"hicolor"_s);
    for (const bool connected : {true, false})
        QVERIFY(QIcon::hasThemeIcon(MenuBarIcon::themeIconNameFor(connected)));
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

void TestMenuBarIcon::qtTrayIconIsTheDrawnGlyph()
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({MenuBarIcon::iconThemePath()});
    QIcon::setThemeName(u"hicolor"_s);
    for (const bool connected : {true, false}) {
        // An XEmbed tray gets our drawing at its size, also where the theme holds our icons.
        const QIcon drawn = MenuBarIcon::trayIcon(connected);
        QVERIFY(drawn.name().isEmpty());
        for (const int size : {16, 24}) {
            QCOMPARE(drawn.pixmap(size, size).toImage(),
                     MenuBarIcon::pixmap(connected, size).toImage());
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
}

void TestMenuBarIcon::onlyRecolouringHostsGetTheName_data()
{
    QTest::addColumn<QString>("currentDesktop");
    QTest::addColumn<bool>("recolours");
    QTest::addRow("KDE Plasma") << u"KDE"_s << true;
    QTest::addRow("GNOME") << u"GNOME"_s << true;
    QTest::addRow("Ubuntu's GNOME, a list") << u"ubuntu:GNOME"_s << true;
    QTest::addRow("XFCE") << u"XFCE"_s << true;
    QTest::addRow("any case") << u"xfce"_s << true;
    // Their hosts draw the grey SVG as it is.
    QTest::addRow("LXQt") << u"LXQt"_s << false;
    QTest::addRow("sway") << u"sway"_s << false;
    QTest::addRow("a name that only contains one") << u"GNOME-Flashback-ish:KDEx"_s << false;
    QTest::addRow("unknown") << u"Hyprland"_s << false;
    QTest::addRow("unset") << QString() << false;
    QTest::addRow("empty entries") << u"::"_s << false;
}

void TestMenuBarIcon::onlyRecolouringHostsGetTheName()
{
    QFETCH(QString, currentDesktop);
    QFETCH(bool, recolours);
    QCOMPARE(MenuBarIcon::hostRecoloursSymbolicIcons(currentDesktop), recolours);
}

void TestMenuBarIcon::embeddedIconIsAMaskAtTwoPixelsAPoint()
{
    const MenuBarIcon::Label label = MenuBarIcon::label();
    QVERIFY(label.isTemplate);
    QVERIFY(label.icon.isMask());
    QVERIFY(label.symbolName.isEmpty());
    QCOMPARE(label.pixmap.size(), QSize(36, 36));
    QCOMPARE(label.pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(label.pixmap.deviceIndependentSize(), QSizeF(18, 18));
    // The glyph is drawn in alpha: the centre dot is opaque, the corners clear.
    const QImage image = label.pixmap.toImage();
    QCOMPARE(qAlpha(image.pixel(18, 18)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestMenuBarIcon::damagedIconFallsBack_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray png = QByteArray::fromBase64(MenuBarIconData::base64Png);
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("not base64") << QByteArray("iVBOR*w0K!GgoAAAA");
    QTest::addRow("base64 of text") << QByteArray("aGVsbG8gdHJheQ==");
    QTest::addRow("truncated PNG") << png.left(png.size() / 2).toBase64();
    QTest::addRow("PNG with a broken header") << QByteArray(png).replace(1, 3, "JPG").toBase64();
}

void TestMenuBarIcon::damagedIconFallsBack()
{
    QFETCH(QByteArray, text);
    const MenuBarIcon::Label label = MenuBarIcon::label(text);
    QVERIFY(!label.isTemplate);
    QCOMPARE(label.symbolName, QStringLiteral("network"));
    QCOMPARE(label.accessibleDescription, QStringLiteral("Corvane Network"));
    QVERIFY(label.pixmap.isNull());
}

QTEST_MAIN(TestMenuBarIcon)
#include "tst_menubaricon.moc"
