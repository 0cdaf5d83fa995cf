#pragma once

#include <QByteArrayView>
#include <QString>

// Text in UTF-8 from outside the app (a child's output, the names in the status document),
// decoded as QString::fromUtf8 does, except that a leading byte order mark is kept: it belongs
// to what was printed, and dropping it would shorten a name or merge two keys. Bytes that are
// not UTF-8 become U+FFFD. Any thread.
namespace Utf8Text {

QString decodeWithMark(QByteArrayView utf8);

inline QString decode(QByteArrayView utf8)
{
    // The mark is rare; fromUtf8 is the faster of the two.
    const bool marked = utf8.size() >= 3 && uchar(utf8[0]) == 0xEF && uchar(utf8[1]) == 0xBB &&
                        uchar(utf8[2]) == 0xBF;
    return marked ? decodeWithMark(utf8) : QString::fromUtf8(utf8);
}

} // namespace Utf8Text
