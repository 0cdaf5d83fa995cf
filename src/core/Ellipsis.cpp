#include "core/Ellipsis.h"

#include <QTextBoundaryFinder>

#include <algorithm>

QString Ellipsis::cut(QStringView text, qsizetype keep)
{
    keep = std::clamp(keep, qsizetype(0), text.size());
    // Whether the cut falls between two characters depends on what precedes it and on the one
    // code point after it, so the rest of a long text is not looked at.
    const QStringView head = text.first(std::min(text.size(), keep + 2));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    characters.setPosition(keep);
    if (!characters.isAtBoundary())
        keep = std::max(characters.toPreviousBoundary(), qsizetype(0));
    QString result;
    result.reserve(keep + 1);
    result.append(text.first(keep));
    result.append(QChar(0x2026));
    return result;
}
