/*
 * Turns the output of a failed status run into a kind of failure and a short excerpt for display.
 * The kind comes from matching lowered text near the start of the output, and the panel's sentence
 * is looked up from that kind on request.
 */
#include "core/status/StatusProblem.h"

#include "core/Ellipsis.h"
#include "core/process/CommandRunner.h"

#include <QCoreApplication>

#include <array>

namespace {

// Enough for the client's message in a tooltip; a document that failed to decode can be MiBs.
constexpr qsizetype clientTextLimit = 500;

// What clients print when the daemon's socket is missing or nothing accepts on it.
constexpr std::array daemonDownPhrases = {
    "connection refused", "no such file or directory", "no socket",         "is it running",
    "not running",        "failed to connect",         "could not connect", "cannot connect",
};

QString shortened(QByteArrayView output)
{
    // A UTF-8 character takes at most four bytes, so 2000 bytes of valid text hold at least 500
    // characters before trimming, and the rest is never decoded.
    QString text =
        QString::fromUtf8(output.first(std::min(output.size(), clientTextLimit * 4))).trimmed();
    if (text.size() > clientTextLimit)
        text = Ellipsis::cut(text, clientTextLimit - 1);
    return text;
}

} // namespace

StatusProblem StatusProblem::classify(QByteArrayView output)
{
    StatusProblem problem;
    problem.clientText = shortened(output);
    const QByteArray lower =
        output.first(std::min(output.size(), qsizetype(4096))).toByteArray().toLower();
    // Both prefixes are tested before the phrases: "error: cannot run x: no such file or
    // directory" also contains a daemon phrase, but means a missing client. timedOutText is not
    // lowered here, so it matches only while it is lower-case itself.
    if (lower.startsWith(CommandRunner::timedOutText.toUtf8()))
        problem.kind = Kind::TimedOut;
    else if (lower.startsWith("error: cannot run "))
        problem.kind = Kind::ClientMissing;
    else if (std::any_of(daemonDownPhrases.begin(), daemonDownPhrases.end(),
                         [&](const char* phrase) { return lower.contains(phrase); }))
        problem.kind = Kind::DaemonNotRunning;
    else
        problem.kind = Kind::UnreadableOutput;
    return problem;
}

QString StatusProblem::hint() const
{
    // Without a default, compilers can warn when a new kind has no case.
    switch (kind) {
    case Kind::DaemonNotRunning:
        return QCoreApplication::translate("StatusProblem", "The Corvane daemon is not running");
    case Kind::ClientMissing:
        return QCoreApplication::translate("StatusProblem", "The Corvane client is missing");
    case Kind::TimedOut:
        return QCoreApplication::translate("StatusProblem", "The daemon did not answer in time");
    case Kind::UnreadableOutput:
        break;
    }
    return QCoreApplication::translate("StatusProblem", "The daemon's answer could not be read");
}
