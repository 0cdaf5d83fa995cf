#pragma once

#include "SimProtocol.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <variant>

struct ClientInvocation
{
    QString socketPath;
    SimProtocol::Request request;
};

// What a run of the simulated client asks for: "--socket=PATH" first, then one command, plus
// the test knobs read from the environment of this one run. Pure; any thread.
class ClientCommandLine
{
public:
    // The arguments after the program name. A text starting with "error: " when they are not
    // a command the client knows or a knob has a bad value.
    static std::variant<ClientInvocation, QString> parse(const QStringList& arguments,
                                                         const QProcessEnvironment& environment);
    static std::variant<SimProtocol::Knobs, QString> knobs(const QProcessEnvironment& environment);
    static QString usage();
};
