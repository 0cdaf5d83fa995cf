#include "core/process/CommandRunner.h"

#include "core/Utf8Text.h"
#include "core/process/ChildProcess.h"
#include "core/process/Posix.h"
#include "core/process/RunInterrupt.h"

#include <QDir>
#include <QFile>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString launchFailure(const QString& cliPath, int error)
{
    // generic_category() goes through strerror_r, so this is safe on any thread.
    return u"error: cannot run "_s + cliPath + u": "_s +
           QString::fromStdString(std::generic_category().message(error));
}

// Strict: no replacement characters, no surrogates, no overlong forms, nothing cut off at the
// end. An initial byte order mark is kept as part of the text.
bool isUtf8(const QByteArray& bytes)
{
    return bytes.isEmpty() || simdjson::validate_utf8(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// Either the child's bytes or one of the runner's own failure texts.
struct CommandRunner::Result
{
    QByteArray output;
    QString failure;
};

CommandRunner::CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                             Seconds commandTimeout)
    : m_cliPath(std::move(cliPath)), m_program(QFile::encodeName(m_cliPath)),
      m_homeDir(std::move(homeDir)), m_systemSocket(std::move(systemSocket)),
      m_systemSocketName(QFile::encodeName(m_systemSocket)), m_stateDir(m_homeDir + u"/.corvane"_s),
      m_stateDirName(QFile::encodeName(m_stateDir)),
      m_socketArgument("--socket=" + QFile::encodeName(m_stateDir + u"/corvane.sock"_s)),
      m_systemSocketArgument("--socket=" + m_systemSocketName), m_commandTimeout(commandTimeout),
      m_interrupt(std::make_shared<RunInterrupt>())
{}

CommandRunner::~CommandRunner() = default;

QString CommandRunner::stateDir() const
{
    // One call when the folder exists; only a missing parent needs the slow path. A failure
    // shows up later as a socket the client cannot reach.
    if (::mkdir(m_stateDirName.constData(), 0777) != 0 && errno == ENOENT)
        QDir().mkpath(m_stateDir);
    return m_stateDir;
}

QString CommandRunner::socketPath() const
{
    if (systemSocketExists())
        return m_systemSocket;
    return stateDir() + u"/corvane.sock"_s;
}

bool CommandRunner::systemSocketExists() const
{
    // Any entry counts, even one that is not a socket or a dangling link.
    struct stat info;
    return !m_systemSocket.isEmpty() && ::lstat(m_systemSocketName.constData(), &info) == 0;
}

CommandRunner::Result CommandRunner::run(const QStringList& arguments, Seconds timeout) const
{
    if (m_interrupt->isTriggered())
        return {{}, interruptedText};
    // The child would see such an argument cut short at the NUL: better no run than another one.
    if (std::any_of(arguments.cbegin(), arguments.cend(),
                    [](const QString& argument) { return argument.contains(QChar(0)); }))
        return {{}, nulArgumentText};
    // socketPath() without building a QString: the argument is ready made.
    const bool systemSocket = systemSocketExists();
    if (!systemSocket)
        stateDir();
    const QByteArrayList argv = Posix::commandLine(
        {m_program, systemSocket ? m_systemSocketArgument : m_socketArgument}, arguments);

    // A group of its own: a wrapper script's real client ends with it. BROWSER is set so that
    // the client never opens a browser.
    auto started = ChildProcess::start(m_program, argv, Posix::ChildEnvironment{"BROWSER=echo"},
                                       ChildProcess::Output::Pipe, ChildProcess::Group::Own);
    if (const int* error = std::get_if<int>(&started))
        return {{}, launchFailure(m_cliPath, *error)};
    ChildProcess& child = std::get<ChildProcess>(started);

    // A child still running when this returns gets SIGTERM, then SIGKILL after a grace, with
    // everything it started.
    Result result;
    switch (child.collectOutput(Posix::deadlineAfter(timeout), result.output, outputLimit,
                                m_interrupt->fd())) {
    case ChildProcess::Ending::Exited:
        return result;
    case ChildProcess::Ending::TimedOut:
        return {{}, timedOutText};
    case ChildProcess::Ending::OverLimit:
        return {{}, outputLimitText};
    case ChildProcess::Ending::Interrupted:
        return {{}, interruptedText};
    }
    return {{}, timedOutText};
}

QString CommandRunner::runCLIWithTimeout(const QStringList& arguments, Seconds timeout) const
{
    Result result = run(arguments, timeout);
    if (!result.failure.isEmpty())
        return result.failure;
    return isUtf8(result.output) ? Utf8Text::decode(result.output) : QString();
}

QByteArray CommandRunner::runCLIBytes(const QStringList& arguments, Seconds timeout) const
{
    Result result = run(arguments, timeout);
    if (!result.failure.isEmpty())
        return result.failure.toUtf8();
    return isUtf8(result.output) ? std::move(result.output) : QByteArray();
}

QString CommandRunner::runCLI(const QStringList& arguments) const
{
    return runCLIWithTimeout(arguments, m_commandTimeout);
}

void CommandRunner::interruptRuns() const
{
    m_interrupt->trigger();
}

bool CommandRunner::hasCommandError(const QString& output)
{
    return output.toLower().contains(u"error"_s) || output.contains(u"Response status"_s);
}
