#pragma once

#include <QByteArray>
#include <QString>

// Orders texts by the Unicode code points of their NFC forms, case-sensitive and without
// locale. QString::compare works on UTF-16 code units, which puts characters beyond U+FFFF
// before U+E000..U+FFFF; the UTF-8 bytes of the NFC form compare in code-point order.
namespace CodePointOrder {

// A key whose bytewise order is the code-point order of the text's NFC form.
QByteArray sortKey(const QString& text);
// The same key appended to a buffer that holds many, without an allocation of its own for the
// common texts (nothing at or above U+0300).
void appendSortKey(const QString& text, QByteArray& keys);

// Negative, zero or positive, like strcmp.
int compare(const QString& a, const QString& b);

inline bool lessThan(const QString& a, const QString& b)
{
    return compare(a, b) < 0;
}

} // namespace CodePointOrder
