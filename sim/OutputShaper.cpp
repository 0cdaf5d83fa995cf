#include "OutputShaper.h"

QByteArray OutputShaper::garbage()
{
    // No line has three space-separated words either, so a profile list parser finds no rows.
    return "corvane: ~~~~\n"
           "BackendState=Running;Self=<unprintable>\n"
           "{\"Self\":{\"HostName\":\"box\",\"Online\":tru\n";
}

QByteArray OutputShaper::withInvalidUtf8(QByteArray text)
{
    const qsizetype lineEnd = text.indexOf('\n');
    text.insert(lineEnd < 0 ? text.size() : lineEnd, "\xff\xfe");
    if (!text.endsWith('\n'))
        text += '\n';
    return text;
}

QByteArray OutputShaper::paddedWithLineFeeds(QByteArray text, qint64 size)
{
    if (size > text.size())
        text.append(qsizetype(size - text.size()), '\n');
    return text;
}
