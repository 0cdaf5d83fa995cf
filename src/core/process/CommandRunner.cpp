#include "CommandRunner.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include <sys/stat.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

// The whole current environment, with BROWSER set so the client never opens a browser.
QByteArrayList childEnvironment()
{
    static constexpr char browserEntry[] = "BROWSER=echo";
    static constexpr std::size_t browserPrefixLength = sizeof("BROWSER=") - 1;
    QByteArrayList entries;
    bool browserSet = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, browserEntry, browserPrefixLength) != 0) {
            entries.append(QByteArray(*entry));
        } else if (!browserSet) {
            entries.append(QByteArray(browserEntry));
            browserSet = true;
        }
    }
    if (!browserSet)
        entries.append(QByteArray(browserEntry));
    return entries;
}

QString launchFailure(const QString& cliPath, int error)
{
    // generic_category() goes through strerror_r, so this is safe on any thread.
    return u"error: cannot run "_s + cliPath + u": "_s +
           QString::fromStdString(std::generic_category().message(error));
}

ChildProcess::Clock::time_point deadlineAfter(double seconds)
{
    // Negative and NaN limits mean "no time at all"; huge ones stay clear of overflow.
    const double clamped = seconds > 0 ? std::min(seconds, 1e8) : 0.0;
    return ChildProcess::Clock::now() + std::chrono::duration_cast<ChildProcess::Clock::duration>(
                                            std::chrono::duration<double>(clamped));
}

QString decodeOutput(const QByteArray& bytes)
{
    // Stateless flags a sequence cut off at the end; an initial BOM stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

CommandRunner::CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                             double commandTimeout)
    : m_cliPath(std::move(cliPath)), m_homeDir(std::move(homeDir)),
      m_systemSocket(std::move(systemSocket)), m_commandTimeout(commandTimeout)
{}

QString CommandRunner::stateDir() const
{
    const QString path = m_homeDir + u"/.corvane"_s;
    QDir().mkpath(path); // a failure shows up later as a socket the client cannot reach
    return path;
}

QString CommandRunner::socketPath() const
{
    // Any entry counts, even one that is not a socket or a dangling link.
    struct stat info;
    if (!m_systemSocket.isEmpty() && ::lstat(QFile::encodeName(m_systemSocket), &info) == 0)
        return m_systemSocket;
    return stateDir() + u"/corvane.sock"_s;
}

QString CommandRunner::runCLIWithTimeout(const QStringList& arguments, double timeout) const
{
    // The child would see such an argument cut short at the NUL: better no run than another one.
    if (std::any_of(arguments.cbegin(), arguments.cend(),
                    [](const QString& argument) { return argument.contains(QChar(0)); }))
        return nulArgumentText;

    const QByteArray program = QFile::encodeName(m_cliPath);
    QByteArrayList argv{program, "--socket=" + QFile::encodeName(socketPath())};
    for (const QString& argument : arguments)
        argv.append(argument.toUtf8());

    auto started = ChildProcess::start(program, argv, childEnvironment());
    if (const int* error = std::get_if<int>(&started))
        return launchFailure(m_cliPath, *error);
    ChildProcess& child = std::get<ChildProcess>(started);
    const auto deadline = deadlineAfter(timeout);

    QByteArray output;
    if (child.collectOutput(deadline, output) == ChildProcess::Ending::TimedOut)
        return timedOutText; // the child gets its SIGTERM as it goes out of scope, unawaited
    return decodeOutput(output);
}

QString CommandRunner::runCLI(const QStringList& arguments) const
{
    return runCLIWithTimeout(arguments, m_commandTimeout);
}

bool CommandRunner::hasCommandError(const QString& output)
{
    return output.toLower().contains(u"error"_s) || output.contains(u"Response status"_s);
}
