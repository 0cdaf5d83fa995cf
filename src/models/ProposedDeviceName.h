#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The device name the login form proposes: the computer's user-visible name, passed through
// the device name rule. Qt Core only; main thread (it reads a small file).
namespace ProposedDeviceName {

// Where systemd's hostnamed keeps the "pretty" host name.
inline const QString machineInfoPath = QStringLiteral("/etc/machine-info");

// The computer's user-visible name, unsanitized: on Linux PRETTY_HOSTNAME from the machine
// info file at machineInfoFile, else the host name; on macOS the computer name. Empty when
// the system reports none.
QString computerName(const QString& machineInfoFile = machineInfoPath);

// The proposed name: computerName() through DeviceNameRule::sanitize().
QString proposed(const QString& machineInfoFile = machineInfoPath);

// PRETTY_HOSTNAME of a machine info text in its shell-like KEY=VALUE syntax (comments,
// single and double quotes, backslash escapes, line continuations); none when it is not
// assigned or its value is malformed. The last assignment wins.
std::optional<QString> prettyHostname(const QByteArray& machineInfo);

} // namespace ProposedDeviceName
