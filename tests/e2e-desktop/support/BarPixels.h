#pragma once

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

// What a bar shows, read from screenshots: the contrast of an icon against the bar around it,
// the region a step changed, and the text a window shows (through tesseract).
namespace BarPixels {

// WCAG 2 relative luminance of an sRGB colour.
inline double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

inline double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

struct IconContrast
{
    double ratio = 1.0;     // reached by the strongest tenth of the icon's square
    double strongest = 1.0; // its single most contrasting pixel
    QRgb bar = 0;           // the bar's colour around it (median luminance)
    QRect square;           // where it was measured
};

// The icon is drawn in the square centred in its box (hosts stretch the box to the bar's
// height). Its ratio is the contrast that at least a tenth of that square reaches against the
// bar's median pixel in a ring around it: a glyph's strokes cover more than that, while
// anti-aliased edges and stray dots do not carry it.
inline IconContrast iconContrast(const QImage& shot, const QRect& iconBox, const QRect& bar)
{
    IconContrast result;
    const int side = std::min(iconBox.width(), iconBox.height());
    result.square = QRect(0, 0, side, side);
    result.square.moveCenter(iconBox.center());
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const QRect inside = image.rect().intersected(bar);

    std::vector<std::pair<double, QRgb>> ring;
    const QRect outer = result.square.adjusted(-4, -4, 4, 4).intersected(inside);
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!result.square.contains(x, y))
                ring.emplace_back(luminance(image.pixel(x, y)), image.pixel(x, y));
    if (ring.empty())
        return result;
    std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto [barLuminance, barColour] = ring[ring.size() / 2];
    result.bar = barColour;

    std::vector<double> ratios;
    const QRect square = result.square.intersected(image.rect());
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x)
            ratios.push_back(contrast(luminance(image.pixel(x, y)), barLuminance));
    if (ratios.empty())
        return result;
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    result.strongest = ratios.front();
    result.ratio = ratios[ratios.size() / 10];
    return result;
}

// The luminance most of a region has: a window's background.
inline double medianLuminance(const QImage& shot, const QRect& region)
{
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const QRect area = region.intersected(image.rect());
    std::vector<double> values;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            values.push_back(luminance(image.pixel(x, y)));
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The bounding box of the pixels in a region that differ between two screenshots.
inline std::optional<QRect> changed(const QImage& before, const QImage& after, const QRect& within,
                                    int tolerance = 24)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    const QRect area = within.intersected(a.rect()).intersected(b.rect());
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                tolerance)
                found |= QRect(x, y, 1, 1);
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

// The share of a region's pixels that differ between two screenshots: a window that is mapped
// but not yet drawn changes none.
inline double changedShare(const QImage& before, const QImage& after, const QRect& region,
                           int tolerance = 24)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    const QRect area = region.intersected(a.rect()).intersected(b.rect());
    if (area.isEmpty())
        return 0;
    qint64 differing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                             std::abs(qBlue(p) - qBlue(q)) >
                         tolerance;
        }
    return double(differing) / (qint64(area.width()) * area.height());
}

// Whether text read from the screen shows an address: OCR may misread, add or drop one digit;
// and the panel's monospaced zero has a dot inside, which tesseract reads as 0, 6, 8 or 9, or
// as two of them ("40.50" as "490.586"): every other digit must be read as it is.
inline bool showsAddress(QString text, const QString& address)
{
    text.remove(u' ');
    QString pattern;
    for (const QChar c : address)
        pattern +=
            c == u'0' ? QStringLiteral("[0689]{1,2}") : QRegularExpression::escape(QString(c));
    if (QRegularExpression(pattern).match(text).hasMatch())
        return true;
    const auto withinOneEdit = [](QStringView a, QStringView b) {
        if (std::abs(a.size() - b.size()) > 1)
            return false;
        qsizetype i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        // Past the first difference the rest matches after one substitution, insertion or
        // deletion.
        return a.mid(i + 1) == b.mid(i + 1) || a.mid(i) == b.mid(i + 1) || a.mid(i + 1) == b.mid(i);
    };
    for (qsizetype at = 0; at < text.size(); ++at)
        for (qsizetype length = address.size() - 1; length <= address.size() + 1; ++length)
            if (at + length <= text.size() &&
                withinOneEdit(QStringView(text).mid(at, length), address))
                return true;
    return false;
}

struct Word
{
    QString text;
    QRect box; // in the screenshot's pixels
};

// The words tesseract reads in a region, enlarged first (screen text is small for it): to
// `enlargement` times the size text has at a scale of 1, whatever the screen's scale (pixels
// per logical pixel); much larger, tesseract loses strokes. `darkOnLight` turns the picture
// grey and, where its text is light, negative first: tesseract reads dark text best.
inline std::vector<Word> words(const QImage& shot, const QRect& region, qreal screenScale = 1.0,
                               double enlargement = 3.0, bool darkOnLight = false)
{
    const double scale = enlargement / std::max(screenScale, 1.0);
    const QRect area = region.intersected(shot.rect());
    std::vector<Word> found;
    if (area.isEmpty())
        return found;
    QTemporaryFile png(QStringLiteral("/tmp/corvane-ocr-XXXXXX.png"));
    if (!png.open() || !shot.copy(area).save(&png, "PNG"))
        return found;
    png.close();
    // Lanczos keeps the strokes of small digits apart where a bilinear scale blurs 0 into 6.
    QStringList steps{png.fileName()};
    if (darkOnLight) {
        steps << QStringLiteral("-colorspace") << QStringLiteral("Gray");
        if (medianLuminance(shot, area) < 0.5)
            steps << QStringLiteral("-negate");
    }
    steps << QStringLiteral("-filter") << QStringLiteral("Lanczos") << QStringLiteral("-resize")
          << QStringLiteral("%1%").arg(qRound(scale * 100)) << png.fileName();
    QProcess enlarge;
    enlarge.start(QStringLiteral("convert"), steps);
    if (!enlarge.waitForFinished(30000) || enlarge.exitCode() != 0)
        return found;
    QProcess tesseract;
    // One thread each: tests read screens in parallel, and tesseract's own threads then starve.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(env);
    tesseract.start(QStringLiteral("tesseract"),
                    {png.fileName(), QStringLiteral("-"), QStringLiteral("tsv")});
    if (!tesseract.waitForFinished(30000))
        return found;
    // level page block par line word left top width height conf text
    const QStringList rows = QString::fromUtf8(tesseract.readAllStandardOutput()).split(u'\n');
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'\t');
        if (cells.size() < 12 || cells[0] != QLatin1String("5") || cells[11].trimmed().isEmpty())
            continue;
        const QRect box(qRound(cells[6].toInt() / scale), qRound(cells[7].toInt() / scale),
                        qRound(cells[8].toInt() / scale), qRound(cells[9].toInt() / scale));
        found.push_back({cells[11].trimmed(), box.translated(area.topLeft())});
    }
    return found;
}

inline QString text(const std::vector<Word>& words)
{
    QStringList all;
    for (const Word& w : words)
        all << w.text;
    return all.join(u' ');
}

inline std::optional<QRect> find(const std::vector<Word>& words, const QString& word)
{
    for (const Word& w : words)
        if (w.text.startsWith(word, Qt::CaseInsensitive))
            return w.box;
    return std::nullopt;
}

} // namespace BarPixels
