/*
 * Appends JSON text to the caller's buffer as the calls arrive, with two spaces of indent per open
 * container. A stack with one entry per container remembers whether anything was written in it
 * yet, which decides commas and line breaks. Inside an object each value must follow a key call,
 * and every begin needs its matching end. Nothing checks this order.
 */
#include "JsonTextWriter.h"

void JsonTextWriter::beginObject()
{
    beginContainer('{');
}

void JsonTextWriter::endObject()
{
    endContainer('}');
}

void JsonTextWriter::beginArray()
{
    beginContainer('[');
}

void JsonTextWriter::endArray()
{
    endContainer(']');
}

// Needs an open container, since it reads the top of the stack. The comma and line break are
// written here, and m_afterKey tells the next value to add neither.
void JsonTextWriter::key(QByteArrayView name)
{
    Level& level = m_levels.last();
    if (!level.empty)
        m_out += ',';
    level.empty = false;
    newlineAndIndent(m_levels.size());
    m_out += '"';
    m_out += name;
    m_out += "\": ";
    m_afterKey = true;
}

void JsonTextWriter::value(QStringView text)
{
    beforeValue();
    writeString(text.toUtf8());
}

void JsonTextWriter::value(const QStringList& texts)
{
    beginArray();
    for (const QString& text : texts)
        value(text);
    endArray();
}

void JsonTextWriter::value(qint64 number)
{
    beforeValue();
    m_out += QByteArray::number(number);
}

void JsonTextWriter::value(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
}

void JsonTextWriter::nullValue()
{
    beforeValue();
    m_out += "null";
}

void JsonTextWriter::rawUtf8Value(QByteArrayView bytes)
{
    beforeValue();
    writeString(bytes);
}

// Runs before each value and container: directly after a key it adds nothing, at top level nothing
// either, and in an array it writes the comma and the new line.
void JsonTextWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.isEmpty())
        return;
    Level& level = m_levels.last();
    if (!level.empty)
        m_out += ',';
    level.empty = false;
    newlineAndIndent(m_levels.size());
}

// The separator has to come before the push, because it belongs to the parent's level and not to
// the new one.
void JsonTextWriter::beginContainer(char open)
{
    beforeValue();
    m_out += open;
    m_levels.append(Level{});
}

// The level is popped first, so the closing bracket is indented to the parent's depth. An empty
// container stays on one line as {} or [], and closing the outermost one ends the text with a line
// feed.
void JsonTextWriter::endContainer(char close)
{
    const bool empty = m_levels.takeLast().empty;
    if (!empty)
        newlineAndIndent(m_levels.size());
    m_out += close;
    if (m_levels.isEmpty())
        m_out += '\n';
}

void JsonTextWriter::newlineAndIndent(qsizetype depth)
{
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

// Copies unescaped stretches in one piece and stops only at bytes that need an escape; plainFrom
// marks where the pending stretch begins.
void JsonTextWriter::writeString(QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_out += '"';
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The cast to unsigned matters where char is signed: bytes from 0x80 up would turn
        // negative and be escaped as controls instead of passing through unchanged.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_out += utf8.sliced(plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        case '\b':
            m_out += "\\b";
            break;
        case '\f':
            m_out += "\\f";
            break;
        default:
            m_out += "\\u00";
            m_out += hex[c >> 4];
            m_out += hex[c & 0xf];
        }
    }
    m_out += utf8.sliced(plainFrom);
    m_out += '"';
}
