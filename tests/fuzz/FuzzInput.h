#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: ways to read one input, and a check that stops the run with a
// message (libFuzzer keeps the input that caused it).
namespace FuzzInput {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Texts separated by line feeds, so seeds stay readable: "1.2\n1.10\n".
inline QList<QString> lines(const uint8_t* data, size_t size, qsizetype count)
{
    QList<QByteArray> parts = bytes(data, size).split('\n');
    QList<QString> texts;
    for (qsizetype i = 0; i < count; ++i)
        texts.append(QString::fromUtf8(parts.value(i)));
    return texts;
}

} // namespace FuzzInput

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
