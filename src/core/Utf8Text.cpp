/*
 * Decodes in one stateless call, where ConvertInitialBom keeps a leading mark as U+FEFF in the
 * result.
 */
#include "core/Utf8Text.h"

#include <QStringDecoder>

QString Utf8Text::decodeWithMark(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}
