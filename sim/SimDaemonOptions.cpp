/*
 * Turns the daemon's arguments into options, or into one error text. parse() goes through the
 * arguments once, sets options as it meets them and collects the rest as positional words. Rules
 * that depend on several arguments, such as the required socket and the use of --account, are
 * checked after the loop, so the order of options does not matter to them.
 */
#include "SimDaemonOptions.h"

#include "SimProtocol.h"

using namespace Qt::StringLiterals;

#ifndef CORVANE_PROD_LOGIN_SERVER
// A build may set its own address. It has to be a quoted string literal, since QStringLiteral
// accepts nothing else.
#define CORVANE_PROD_LOGIN_SERVER "https://login.corvane.example"
#endif
#ifndef CORVANE_DEV_LOGIN_SERVER
#define CORVANE_DEV_LOGIN_SERVER "https://login-dev.corvane.example"
#endif

std::variant<SimDaemonOptions, QString> SimDaemonOptions::parse(const QStringList& arguments)
{
    SimDaemonOptions options;
    options.productionServer = QStringLiteral(CORVANE_PROD_LOGIN_SERVER);
    options.developmentServer = QStringLiteral(CORVANE_DEV_LOGIN_SERVER);

    QStringList positional;
    for (const QString& arg : arguments) {
        // Keeps an absent option apart from an empty value: "--state=" gives an empty text,
        // "--state" alone gives nothing and ends up as an unknown option.
        const auto valueOf = [&](QLatin1StringView name) -> std::optional<QString> {
            if (arg.startsWith(name) && arg.size() > name.size() && arg[name.size()] == u'=')
                return arg.mid(name.size() + 1);
            return std::nullopt;
        };
        if (arg == "--help"_L1 || arg == "-h"_L1) {
            // Returns before the socket check, so help works without --socket. An error in an
            // earlier argument still wins.
            options.mode = Mode::Help;
            return options;
        }
        if (auto v = valueOf("--socket"_L1)) {
            options.socketPath = *v;
        } else if (auto v = valueOf("--state"_L1)) {
            options.statePath = *v;
        } else if (valueOf("--tun"_L1) || arg == "--no-telemetry"_L1) {
            // The service's arguments; nothing to simulate.
        } else if (auto v = valueOf("--peers"_L1)) {
            // toInt also clears this flag for an empty text or a number too large for int, so both
            // get the range message.
            bool ok = false;
            const int peers = v->toInt(&ok);
            if (!ok || peers < 0 || peers > SimProtocol::maxPeers)
                return u"error: --peers takes a count from 0 to %1"_s.arg(SimProtocol::maxPeers);
            options.peers = peers;
        } else if (auto v = valueOf("--starting-ms"_L1)) {
            bool ok = false;
            options.startingMs = v->toLongLong(&ok);
            if (!ok || options.startingMs < 0 || options.startingMs > 600'000)
                return u"error: --starting-ms takes milliseconds from 0 to 600000"_s;
        } else if (arg == "--demo-seed"_L1) {
            options.demoSeed = true;
        } else if (auto v = valueOf("--prod-login-server"_L1)) {
            options.productionServer = *v;
        } else if (auto v = valueOf("--dev-login-server"_L1)) {
            options.developmentServer = *v;
        } else if (auto v = valueOf("--account"_L1)) {
            options.account = *v;
        } else if (arg.startsWith("--"_L1)) {
            // Has to follow the known options, or it would refuse them too. A word with a single
            // dash, such as -x, passes on to the positional words and is reported as an unknown
            // command.
            return u"error: unknown option %1 (see --help)"_s.arg(arg);
        } else {
            positional << arg;
        }
    }

    // Covers both a missing option and an empty "--socket=".
    if (options.socketPath.isEmpty())
        return u"error: --socket=PATH is required (see --help)"_s;
    if (positional.isEmpty()) {
        if (options.account)
            return u"error: --account belongs to issue-key"_s;
        return options;
    }
    // Takes exactly one network: "issue-key" alone or with two networks falls through to the
    // unknown command text.
    if (positional.first() == "issue-key"_L1 && positional.size() == 2) {
        options.mode = Mode::IssueKey;
        options.network = positional[1];
        return options;
    }
    return u"error: unknown command \"%1\"; the only command is issue-key NETWORK"_s.arg(
        positional.join(u' '));
}

QString SimDaemonOptions::usage(const QString& program)
{
    // The program name replaces both %1 marks. The numbers are plain text: 1500 repeats the
    // default of startingMs, and the peer limit does not follow SimProtocol::maxPeers, so a change
    // there needs one here.
    return uR"(Simulated corvane daemon: answers the simulated client on a Unix-domain socket.

usage: %1 --socket=PATH [--state=FILE] [options]
       %1 --socket=PATH issue-key NETWORK [--account=NAME]

  --socket=PATH          the socket to listen on (refused while another daemon answers there)
  --state=FILE           keep networks, keys and profiles in this file (atomic writes)
  --tun=NAME, --no-telemetry   accepted and ignored
  --peers=N              every network shows N peers (0 to 100000)
  --starting-ms=MS       how long "Starting" lasts before "Running" (default 1500)
  --demo-seed            into an empty state: networks acme-corp and home-lab with a few
                         dozen peers, this device logged in to home-lab and running
  --prod-login-server=URL, --dev-login-server=URL   the login servers it tells apart

  issue-key NETWORK      asks the running daemon for a fresh auth key of that network (made
                         when new) and prints it; --account=NAME picks the account
)"_s.arg(program);
}
