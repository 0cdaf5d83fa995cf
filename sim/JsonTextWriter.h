#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>
#include <QStringView>

// Writes indented JSON text straight into a byte buffer, members in the order written. The
// status document of a network with 100,000 peers is built this way: QJsonObject keeps its
// keys sorted and pays linear time for every insert. One thread at a time.
class JsonTextWriter
{
public:
    explicit JsonTextWriter(QByteArray& out) : m_out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // Names the next value inside an object; the name is written as given (plain ASCII).
    void key(QByteArrayView name);

    void value(QStringView text);
    void value(const QStringList& texts);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool flag);
    void value(const char*) = delete; // would silently pick the bool overload
    void nullValue();
    // A string from bytes that are not checked to be UTF-8 (quotes and controls still escaped).
    void rawUtf8Value(QByteArrayView bytes);

    template<typename T> void member(QByteArrayView name, const T& v)
    {
        key(name);
        value(v);
    }

private:
    void beforeValue();
    void beginContainer(char open);
    void endContainer(char close);
    void newlineAndIndent(qsizetype depth);
    void writeString(QByteArrayView utf8);

    struct Level
    {
        bool empty = true;
    };

    QByteArray& m_out;
    QList<Level> m_levels;
    bool m_afterKey = false;
};
