#pragma once

#include <QByteArrayView>
#include <QString>

// Why the last status could not be read, from what the client printed: the kind of failure in
// a user's words for the panel and the tray, and the client's own text for a tooltip.
struct StatusProblem
{
    enum class Kind
    {
        DaemonNotRunning, // no socket there, or nothing listening on it
        ClientMissing,    // the client could not be started at all
        TimedOut,         // the run went over its limit
        UnreadableOutput, // the client answered, but not with a status document
    };

    Kind kind = Kind::UnreadableOutput;
    // What the client printed, trimmed and cut to a tooltip's length; plain text.
    QString clientText;

    // output: everything the status run printed, when it did not decode.
    static StatusProblem classify(QByteArrayView output);
    // The line the panel shows: "The Corvane daemon is not running" and the like (translated).
    QString hint() const;

    friend bool operator==(const StatusProblem&, const StatusProblem&) = default;
};
