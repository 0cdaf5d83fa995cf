#include "ui/PlainText.h"

#include "core/Ellipsis.h"
#include "core/Markup.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace PlainText {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;

bool isIsolateStart(QChar::Direction d)
{
    return d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI;
}

// Whether the text can change the order of what stands around it.
bool affectsNeighbours(QChar::Direction d)
{
    switch (d) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// Each line whole up to maximumToolTipLine characters: a longer one could not be shown on a
// screen anyway, and would make a window far wider than any.
QString cutLongLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.size() <= maximumToolTipLine)
            continue;
        line = Ellipsis::cut(line, maximumToolTipLine);
    }
    return lines.join(u'\n');
}

// Qt takes a text for markup by a tag or an entity on its first line; one with any '<' or '&'
// is escaped, whatever line it is on, in a paragraph that keeps its spaces and lines.
QString escapedIfMarkup(const QString& text)
{
    if (!text.contains(u'<') && !text.contains(u'&'))
        return text;
    return u"<p style=\"white-space:pre\">"_s + Markup::escaped(text) + u"</p>"_s;
}

} // namespace

void setText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    if (label->text() != text)
        label->setText(text);
}

QString toolTip(const QString& text)
{
    return escapedIfMarkup(cutLongLines(text));
}

QString toolTip(const QStringList& texts)
{
    QStringList lines;
    lines.reserve(texts.size());
    for (const QString& text : texts)
        lines.append(isolated(cutLongLines(text)));
    return escapedIfMarkup(lines.join(u'\n'));
}

QString isolated(const QString& text)
{
    bool needed = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (affectsNeighbours(QChar::direction(c))) {
            needed = true;
            break;
        }
    }
    if (!needed)
        return text;
    // A closing isolate of the text's own with no opening would close ours instead; it draws
    // nothing, so it is left out.
    QString result;
    result.reserve(text.size() + 2);
    result.append(QChar(firstStrongIsolate));
    int open = 0;
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (isIsolateStart(d)) {
            ++open;
        } else if (d == QChar::DirPDI) {
            if (open == 0)
                continue;
            --open;
        }
        result.append(c);
    }
    // The text's own open isolates end with one closing each, then ours.
    result.append(QString(open + 1, QChar(popDirectionalIsolate)));
    return result;
}

} // namespace PlainText
