#include "models/StatusText.h"

#include "core/DaemonManager.h"

#include <QCoreApplication>

namespace StatusText {

QString shown(const DaemonManager& daemon)
{
    static constexpr const char* ownWords[] = {
        QT_TRANSLATE_NOOP("StatusText", "Connected"),
        QT_TRANSLATE_NOOP("StatusText", "Connecting..."),
        QT_TRANSLATE_NOOP("StatusText", "Needs Login"),
        QT_TRANSLATE_NOOP("StatusText", "Stopped"),
    };
    const QString label = daemon.statusLabel();
    const bool daemonsWord = !daemon.isConnected() && label == daemon.backendState() &&
                             label != DaemonManager::stoppedStatus;
    if (daemonsWord)
        return label;
    for (const char* word : ownWords) {
        if (label == QLatin1String(word))
            return QCoreApplication::translate("StatusText", word);
    }
    return label;
}

} // namespace StatusText
