/*
 * Turns the simulated client's arguments and environment into one request for the daemon, or into
 * an error text. The parse step checks the leading socket argument, has the remaining words
 * matched to a command, then reads the knobs and joins the results. Fallible steps return a
 * variant whose QString alternative is the error, and the first error ends the parse, so a bad
 * command is reported before a bad knob. Nothing is kept between calls.
 */
#include "ClientCommandLine.h"

#include <cmath>

using namespace Qt::StringLiterals;
using SimProtocol::Operation;

namespace {

constexpr auto profilePathPrefix = "/api/v0/profiles/"_L1;

// Shared wording for mistakes in the arguments. Knob errors are built separately and carry no
// pointer to --help.
QString usageError(const QString& what)
{
    return u"error: %1 (see --help)"_s.arg(what);
}

// "--name=value" or "--name value": the value, or nothing when the argument is not this flag.
// Moves the index past a separate value.
std::optional<QString> flagValue(const QStringList& args, qsizetype& i, QLatin1StringView name,
                                 bool& missingValue)
{
    const QString& arg = args[i];
    // The "=" is part of the match, so a longer flag that merely begins with this name is not
    // taken. "--hostname=" matches and yields an empty value.
    if (arg.startsWith(name + u'=')) {
        return arg.mid(name.size() + 1);
    }
    if (arg == name) {
        // Returns an empty string rather than nullopt, so the caller's else-if chain stops at this
        // flag; missingValue then tells this case from a value that is really empty.
        if (i + 1 >= args.size()) {
            missingValue = true;
            return QString();
        }
        // The index ends on the value, and the caller's own ++i then steps past it.
        return args[++i];
    }
    return std::nullopt;
}

// Expects "login" at index 0 and reads flags in any order from index 1; a repeated flag overwrites
// its earlier value. The two booleans record that a flag was present, not that its value has
// content.
std::variant<SimProtocol::Request, QString> parseLogin(const QStringList& args)
{
    SimProtocol::Request request;
    request.operation = Operation::Login;
    bool haveServer = false;
    bool haveKey = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        bool missing = false;
        if (auto server = flagValue(args, i, "--login-server"_L1, missing)) {
            request.loginServer = *server;
            haveServer = true;
        } else if (auto key = flagValue(args, i, "--authkey"_L1, missing)) {
            request.authKey = *key;
            haveKey = true;
        } else if (auto name = flagValue(args, i, "--hostname"_L1, missing)) {
            request.hostName = *name;
        } else {
            return usageError(u"login does not take \"%1\""_s.arg(args[i]));
        }
        // When a value is missing flagValue leaves the index alone, so args[i] still names the
        // flag at fault.
        if (missing)
            return usageError(u"%1 needs a value"_s.arg(args[i]));
    }
    if (!haveServer)
        return usageError(u"login needs --login-server=URL"_s);
    if (!haveKey)
        return usageError(u"login needs --authkey KEY; the simulated daemon has no web login"_s);
    return request;
}

// Maps the words after the socket argument to a request whose knobs are left at their defaults;
// parse fills them in afterwards. An empty list gives an empty command here, which is reported at
// the end.
std::variant<SimProtocol::Request, QString> parseCommand(const QStringList& args)
{
    SimProtocol::Request request;
    const QString command = args.value(0);
    // Accepts the command only when the words after it equal the expected list exactly, in number
    // and order. "up now" compares {"now"} with {} and gives: "up" takes no arguments.
    const auto only =
        [&](Operation operation,
            const QStringList& expected) -> std::variant<SimProtocol::Request, QString> {
        if (args.mid(1) != expected) {
            return usageError(u"\"%1\" takes %2"_s.arg(
                command, expected.isEmpty() ? u"no arguments"_s : expected.join(u' ')));
        }
        request.operation = operation;
        return request;
    };

    // Any extra word leads to the --json comparison, so "status --text" is answered with: "status"
    // takes --json.
    if (command == "status"_L1)
        return args.size() > 1 ? only(Operation::Status, {u"--json"_s})
                               : only(Operation::StatusSummary, {});
    if (command == "up"_L1)
        return only(Operation::Up, {});
    if (command == "down"_L1)
        return only(Operation::Down, {});
    if (command == "login"_L1)
        return parseLogin(args);
    if (command == "switch"_L1) {
        // The count is checked first because args[1] is read below. Any word other than --list is
        // taken as a profile id, with no check that such a profile exists.
        if (args.size() != 2)
            return usageError(u"switch takes --list or one profile id"_s);
        if (args[1] == "--list"_L1)
            return only(Operation::ProfileList, {u"--list"_s});
        request.operation = Operation::Switch;
        request.profileId = args[1];
        return request;
    }
    if (command == "debug"_L1) {
        // The size test comes first so that the indexed reads stay in range, and the last test
        // refuses a path with no id. "/api/v0/profiles/ab12" passes and leaves "ab12" as the id.
        const bool removal = args.size() == 4 && args[1] == "api"_L1 && args[2] == "DELETE"_L1 &&
                             args[3].startsWith(profilePathPrefix) &&
                             args[3].size() > profilePathPrefix.size();
        if (!removal)
            return usageError(u"the simulated daemon's debug api offers DELETE "
                              "/api/v0/profiles/ID only"_s);
        request.operation = Operation::RemoveProfile;
        request.profileId = args[3].mid(profilePathPrefix.size());
        return request;
    }
    if (command.isEmpty())
        return usageError(u"no command given"_s);
    return usageError(u"unknown command \"%1\""_s.arg(command));
}

} // namespace

std::variant<ClientInvocation, QString>
ClientCommandLine::parse(const QStringList& arguments, const QProcessEnvironment& environment)
{
    const QString first = arguments.value(0);
    // 9 is the length of "--socket=", so an argument of just that size has an empty path and is
    // refused. With no arguments at all, value(0) is empty and fails the prefix test.
    if (!first.startsWith("--socket="_L1) || first.size() == 9)
        return usageError(u"the first argument must be --socket=PATH"_s);

    auto command = parseCommand(arguments.mid(1));
    if (auto* problem = std::get_if<QString>(&command))
        return *problem;
    auto runKnobs = knobs(environment);
    if (auto* problem = std::get_if<QString>(&runKnobs))
        return *problem;

    // Both variants were tested for an error above, so each std::get finds the alternative it asks
    // for. "--socket=/tmp/a" leaves "/tmp/a" as the path.
    ClientInvocation invocation{first.mid(9), std::get<SimProtocol::Request>(std::move(command))};
    invocation.request.knobs = std::get<SimProtocol::Knobs>(runKnobs);
    return invocation;
}

// Starts from the default knobs and overwrites those whose variable is set. An empty variable
// counts as unset, and the first bad value ends the reading with its error.
std::variant<SimProtocol::Knobs, QString>
ClientCommandLine::knobs(const QProcessEnvironment& environment)
{
    SimProtocol::Knobs knobs;
    const auto bad = [](const char* name, const QString& expected) {
        return u"error: %1 must be %2"_s.arg(QLatin1StringView(name), expected);
    };

    if (const QString delay = environment.value(u"CORVANE_SIM_DELAY"_s); !delay.isEmpty()) {
        bool ok = false;
        const double seconds = delay.toDouble(&ok);
        const double limit = double(SimProtocol::maxDelay.count()) / 1000;
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > limit)
            return bad("CORVANE_SIM_DELAY", u"a number of seconds from 0 to %1"_s.arg(limit));
        // Rounds to whole milliseconds: "0.25" becomes 250, and "0.0004" becomes 0.
        knobs.delay = std::chrono::milliseconds(qint64(std::llround(seconds * 1000)));
    }
    if (const QString hang = environment.value(u"CORVANE_SIM_HANG"_s); !hang.isEmpty()) {
        if (hang != "1"_L1 && hang != "0"_L1)
            return bad("CORVANE_SIM_HANG", u"1 or 0"_s);
        knobs.hang = hang == "1"_L1;
    }
    if (const QString output = environment.value(u"CORVANE_SIM_OUTPUT"_s); !output.isEmpty()) {
        const auto mode = SimProtocol::outputModeFromName(output);
        if (!mode)
            return bad("CORVANE_SIM_OUTPUT", u"normal, garbage, invalid-utf8 or huge"_s);
        knobs.output = *mode;
    }
    if (const QString peers = environment.value(u"CORVANE_SIM_PEERS"_s); !peers.isEmpty()) {
        bool ok = false;
        const int count = peers.toInt(&ok);
        // toInt clears ok for text that is not a whole number and for values too large for an int,
        // so both get the same message as a count out of range.
        if (!ok || count < 0 || count > SimProtocol::maxPeers)
            return bad("CORVANE_SIM_PEERS",
                       u"a peer count from 0 to %1"_s.arg(SimProtocol::maxPeers));
        knobs.peers = count;
    }
    // Read whatever the output mode is; a size given without the huge mode is still range-checked
    // and stored.
    if (const QString huge = environment.value(u"CORVANE_SIM_HUGE_BYTES"_s); !huge.isEmpty()) {
        bool ok = false;
        const qint64 bytes = huge.toLongLong(&ok);
        if (!ok || bytes < 0 || bytes > SimProtocol::maxHugeBytes)
            return bad("CORVANE_SIM_HUGE_BYTES",
                       u"a size from 0 to %1 bytes"_s.arg(SimProtocol::maxHugeBytes));
        knobs.hugeBytes = bytes;
    }
    return knobs;
}

// The limits, the default size and the mode names here are plain text, so they must be edited by
// hand when SimProtocol changes.
QString ClientCommandLine::usage()
{
    return uR"(Simulated client of the corvane daemon.

usage: corvane --socket=PATH COMMAND
  status [--json]                     state of this device, as text or the status document
  switch --list                       the login profiles, the current one marked with *
  login --login-server=URL --authkey KEY [--hostname NAME]
  up | down                           bring this device onto the network, or take it off
  switch ID                           make that profile the current one and start it
  debug api DELETE /api/v0/profiles/ID   delete that profile

knobs, read from the environment of one run:
  CORVANE_SIM_DELAY=SECONDS           the daemon waits this long before answering
  CORVANE_SIM_HANG=1                  the daemon never answers
  CORVANE_SIM_OUTPUT=MODE             garbage (not JSON), invalid-utf8 or huge
  CORVANE_SIM_HUGE_BYTES=N            size of a huge output (default 8 MiB)
  CORVANE_SIM_PEERS=N                 peers in this status document (0 to 100000)
)"_s;
}
