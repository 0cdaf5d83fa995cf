#pragma once

#include <QString>

// The login server and device name rules of a login with an auth key. Pure; any thread.
namespace LoginServer {

// Build settings, fixed for the life of the process.
const QString& production();
const QString& development();

// Trimmed, lower-cased, spaces to "-".
QString prepareDeviceName(const QString& hostname);

// The development server for names that begin with "dev-" once trimmed and lower-cased.
const QString& loginServer(const QString& deviceName);

} // namespace LoginServer
