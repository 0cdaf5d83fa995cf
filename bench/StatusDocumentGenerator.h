#pragma once

#include <QByteArray>

// Status documents as a busy daemon prints them: indented, with members the app skips.
// Deterministic, so every run measures the same bytes.
namespace StatusDocumentGenerator {

QByteArray document(int peers);

} // namespace StatusDocumentGenerator
