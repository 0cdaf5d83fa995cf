// The simulated client: "--socket=PATH" and one command; prints the daemon's answer.

#include "ClientCommandLine.h"
#include "SimClient.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

// Looks for --help among the first two arguments, so it also works after a socket option, then
// parses the arguments together with the environment. A parse failure prints its text to stderr
// and returns 2; otherwise the result of the exchange becomes the exit code.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == "--help"_L1 || arguments.value(1) == "--help"_L1) {
        std::fputs(ClientCommandLine::usage().toUtf8().constData(), stdout);
        return 0;
    }
    auto parsed = ClientCommandLine::parse(arguments, QProcessEnvironment::systemEnvironment());
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "%s\n", problem->toUtf8().constData());
        return 2;
    }
    const ClientInvocation& invocation = std::get<ClientInvocation>(parsed);
    return SimClient(invocation.socketPath).exchange(invocation.request, stdout, stderr);
}
