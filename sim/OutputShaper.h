#pragma once

#include <QByteArray>

// The faulty outputs that the knobs ask for, for texts other than the status document (which
// StatusDocumentWriter shapes itself, so that it stays a document). Pure; any thread.
class OutputShaper
{
public:
    // Text that is not JSON and reads as no error either.
    static QByteArray garbage();
    // The text with two bytes that are not UTF-8 at the end of its first line.
    static QByteArray withInvalidUtf8(QByteArray text);
    // The text followed by line feeds up to the size: list parsers skip empty lines.
    static QByteArray paddedWithLineFeeds(QByteArray text, qint64 size);
};
