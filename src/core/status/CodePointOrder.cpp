#include "CodePointOrder.h"

QByteArray CodePointOrder::sortKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUtf8();
}

int CodePointOrder::compare(const QString& a, const QString& b)
{
    // QByteArray compares as unsigned bytes, which is code-point order for UTF-8.
    return sortKey(a).compare(sortKey(b));
}
