#include "models/DeviceNameRule.h"

namespace DeviceNameRule {

namespace {

bool isKept(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-';
}

void chopTrailingHyphens(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u'-')
        --end;
    text.truncate(end);
}

} // namespace

QString sanitize(const QString& text)
{
    // QString::toLower maps by the Unicode tables, whatever the locale.
    const QString lower = text.toLower();

    // One pass per code point: a surrogate pair is one scalar and becomes one "-", as does a
    // lone surrogate. Hyphen runs collapse on the way, which is what repeated "--" to "-"
    // replacement ends in.
    QString result;
    result.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char16_t unit = lower.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < lower.size() &&
            QChar::isLowSurrogate(lower.at(i + 1).unicode()))
            ++i;
        const char16_t kept = isKept(unit) ? unit : u'-';
        if (kept == u'-' && result.endsWith(u'-'))
            continue;
        result.append(QChar(kept));
    }

    qsizetype start = 0;
    while (start < result.size() && result.at(start) == u'-')
        ++start;
    result.remove(0, start);
    chopTrailingHyphens(result);

    if (result.size() > maxLength) {
        result.truncate(maxLength);
        chopTrailingHyphens(result);
    }
    return result.isEmpty() ? fallbackName : result;
}

} // namespace DeviceNameRule
