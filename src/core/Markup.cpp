/*
 * Escapes in one pass over the input, so the ampersand of an inserted entity is not escaped again.
 */
#include "core/Markup.h"

QString Markup::escaped(QStringView text)
{
    QString result;
    // Exact when nothing needs escaping; entities make the string grow.
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result.append(u"&amp;");
            break;
        case u'<':
            result.append(u"&lt;");
            break;
        case u'>':
            result.append(u"&gt;");
            break;
        default:
            result.append(c);
        }
    }
    return result;
}
