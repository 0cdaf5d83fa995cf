#pragma once

#include <QString>

// Turns any text into a valid host label: lower-case ASCII letters, digits and single hyphens,
// at most 63 characters, never empty. Pure; any thread.
namespace DeviceNameRule {

inline const QString fallbackName = QStringLiteral("corvane-device");
constexpr qsizetype maxLength = 63;

QString sanitize(const QString& text);

} // namespace DeviceNameRule
