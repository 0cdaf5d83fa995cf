/*
 * Chooses the words for the connection state and for errors. shown() separates the daemon's state
 * words from the controller's and translates only the latter. problemLine() and errorShown() both
 * swap a missing client's text for clientMissing(), so the two places give the same advice.
 */
#include "models/StatusText.h"

#include "core/DaemonManager.h"
#include "core/status/StatusProblem.h"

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
    // Outside a connection, a label equal to the backend state is the daemon's and returns
    // untranslated. The stopped status is excepted, so it still reaches the table even when both
    // agree.
    const bool daemonsWord = !daemon.isConnected() && label == daemon.backendState() &&
                             label != DaemonManager::stoppedStatus;
    if (daemonsWord)
        return label;
    // The literals are the lookup keys as well as the source texts; a label not among them falls
    // through unchanged.
    for (const char* word : ownWords) {
        if (label == QLatin1String(word))
            return QCoreApplication::translate("StatusText", word);
    }
    return label;
}

namespace {

QString clientMissing()
{
    return QCoreApplication::translate("StatusText",
                                       "The Corvane client is missing. Install the Corvane daemon "
                                       "and its client from the download page.");
}

} // namespace

QString problemLine(const StatusProblem& problem)
{
    return problem.kind == StatusProblem::Kind::ClientMissing ? clientMissing() : problem.hint();
}

bool isClientMissing(const QString& message)
{
    return StatusProblem::classify(message.toUtf8()).kind == StatusProblem::Kind::ClientMissing;
}

QString errorShown(const QString& message)
{
    return isClientMissing(message) ? clientMissing() : message;
}

} // namespace StatusText
