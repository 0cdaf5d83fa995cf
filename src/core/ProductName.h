#pragma once

#include <QString>

// The product's name as windows, the tray, notifications and the command line show it. A name,
// so never translated on its own; a sentence that holds it is translated whole.
inline const QString productName = QStringLiteral("Corvane Network");
