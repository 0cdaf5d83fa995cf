/*
 * Finds the name a computer shows its user and makes a device name of it. proposed() sanitizes
 * what computerName() returns, which on macOS comes from the system and elsewhere from a machine
 * info file, with the host name as the fallback. prettyHostname() walks the file's text with
 * readAssignment(), whose shared position moves forward on every call, and keeps the last matching
 * value.
 */
#include "models/ProposedDeviceName.h"

#include "models/DeviceNameRule.h"

#include <QFile>
#include <QSysInfo>

#ifdef Q_OS_MACOS
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>
#endif

using namespace Qt::StringLiterals;

namespace ProposedDeviceName {

namespace {

// The file is a few lines; anything much larger is not a machine info file.
constexpr qint64 maxMachineInfoBytes = 64 * 1024;

// The line feed is left out because it ends an assignment. The carriage return counts as blank, so
// in a CRLF file it is dropped with the trailing blanks.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Reads one KEY=VALUE line from pos on, leaving pos after its end. False for a line without
// an assignment or with an unterminated quote; key and value are then meaningless.
bool readAssignment(const QByteArray& text, qsizetype& pos, QByteArray& key, QByteArray& value)
{
    const qsizetype size = text.size();
    auto skipLine = [&] {
        while (pos < size && text.at(pos) != '\n')
            ++pos;
        if (pos < size)
            ++pos;
    };

    while (pos < size && isBlank(text.at(pos)))
        ++pos;
    if (pos >= size || text.at(pos) == '#' || text.at(pos) == ';' || text.at(pos) == '\n') {
        skipLine();
        return false;
    }

    const qsizetype keyStart = pos;
    while (pos < size && text.at(pos) != '=' && text.at(pos) != '\n')
        ++pos;
    if (pos >= size || text.at(pos) != '=') {
        skipLine();
        return false;
    }
    key = text.mid(keyStart, pos - keyStart).trimmed();
    ++pos;
    while (pos < size && isBlank(text.at(pos)))
        ++pos;

    value.clear();
    QByteArray pendingBlanks; // unquoted blanks count only when something follows them
    while (pos < size) {
        const char c = text.at(pos);
        if (c == '\n') {
            ++pos;
            return true;
        }
        if (isBlank(c)) {
            pendingBlanks.append(c);
            ++pos;
            continue;
        }
        // Any non-blank, an opening quote or a backslash included, makes the blanks before it part
        // of the value. In "My  Laptop " both inner blanks stay and the last one is dropped.
        value.append(pendingBlanks);
        pendingBlanks.clear();
        if (c == '\\') {
            ++pos;
            if (pos < size && text.at(pos) != '\n')
                value.append(text.at(pos));
            ++pos; // an escaped line break continues the value on the next line
        } else if (c == '\'') {
            // Single quotes take everything up to the next one literally, backslashes and line
            // breaks too. Without a closing quote the rest of the text is used up.
            const qsizetype close = text.indexOf('\'', pos + 1);
            if (close < 0) {
                pos = size;
                return false;
            }
            value.append(text.mid(pos + 1, close - pos - 1));
            pos = close + 1;
        } else if (c == '"') {
            ++pos;
            bool closed = false;
            while (pos < size) {
                const char q = text.at(pos);
                if (q == '"') {
                    closed = true;
                    ++pos;
                    break;
                }
                if (q == '\\' && pos + 1 < size) {
                    const char next = text.at(pos + 1);
                    if (next == '\n') {
                        pos += 2;
                        continue;
                    }
                    // Inside double quotes a backslash disappears only before these four and
                    // before a line break. Before another character both stay, so a backslash and
                    // a t remain two characters.
                    if (next == '"' || next == '\\' || next == '`' || next == '$') {
                        value.append(next);
                        pos += 2;
                        continue;
                    }
                }
                value.append(q);
                ++pos;
            }
            if (!closed)
                return false;
        } else {
            value.append(c);
            ++pos;
        }
    }
    return true;
}

} // namespace

std::optional<QString> prettyHostname(const QByteArray& machineInfo)
{
    std::optional<QString> result;
    qsizetype pos = 0;
    QByteArray key;
    QByteArray value;
    while (pos < machineInfo.size()) {
        // A failed read can leave the key and value of an earlier line behind, so its result is
        // tested first.
        if (readAssignment(machineInfo, pos, key, value) && key == "PRETTY_HOSTNAME")
            result = QString::fromUtf8(value);
    }
    return result;
}

QString computerName(const QString& machineInfoFile)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(machineInfoFile);
    QString name;
    if (CFStringRef computer = SCDynamicStoreCopyComputerName(nullptr, nullptr)) {
        name = QString::fromCFString(computer);
        // The Copy function hands over ownership, so the string is released once name has its own
        // copy.
        CFRelease(computer);
    }
    return name;
#else
    QFile file(machineInfoFile);
    if (file.open(QIODevice::ReadOnly)) {
        const auto pretty = prettyHostname(file.read(maxMachineInfoBytes));
        // Trimming serves only this test: a blank name falls through to the host name, any other
        // is returned with its blanks.
        if (pretty && !pretty->trimmed().isEmpty())
            return *pretty;
    }
    return QSysInfo::machineHostName();
#endif
}

QString proposed(const QString& machineInfoFile)
{
    return DeviceNameRule::sanitize(computerName(machineInfoFile));
}

} // namespace ProposedDeviceName
