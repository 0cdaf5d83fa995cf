#include "core/status/CodePointOrder.h"

namespace {

// Nothing below U+0300 decomposes without recomposing or composes with a neighbour, so such a
// text is its own NFC form and its UTF-8 bytes are the key as they stand.
bool isOwnNfc(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

} // namespace

void CodePointOrder::appendSortKey(const QString& text, QByteArray& keys)
{
    if (!isOwnNfc(text)) {
        keys.append(text.normalized(QString::NormalizationForm_C).toUtf8());
        return;
    }
    // At most two bytes a unit below U+0300: write them in place, then drop what was not used.
    const qsizetype start = keys.size();
    keys.resize(start + 2 * text.size());
    char* out = keys.data() + start;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            *out++ = char(unit);
        } else {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    keys.truncate(out - keys.constData());
}

QByteArray CodePointOrder::sortKey(const QString& text)
{
    QByteArray key;
    key.reserve(text.size());
    appendSortKey(text, key);
    return key;
}

int CodePointOrder::compare(const QString& a, const QString& b)
{
    // QByteArray compares as unsigned bytes, which is code-point order for UTF-8.
    return sortKey(a).compare(sortKey(b));
}
