#include "core/process/CommandRunner.h"

#include "core/process/ChildProcess.h"
#include "core/process/RunInterrupt.h"

#include <QDir>
#include <QFile>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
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

// Strict: no replacement characters, no surrogates, no overlong forms, nothing cut off at the
// end. An initial byte order mark is kept as part of the text.
bool isUtf8(const QByteArray& bytes)
{
    return simdjson::validate_utf8(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// Either the child's bytes or one of the runner's own failure texts.
struct CommandRunner::Result
{
    QByteArray output;
    QString failure;
};

CommandRunner::CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                             double commandTimeout)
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

CommandRunner::Result CommandRunner::run(const QStringList& arguments, double timeout) const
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
    QByteArrayList argv{m_program, systemSocket ? m_systemSocketArgument : m_socketArgument};
    for (const QString& argument : arguments)
        argv.append(argument.toUtf8());

    // A group of its own: a wrapper script's real client ends with it.
    auto started = ChildProcess::start(m_program, argv, childEnvironment(),
                                       ChildProcess::Output::Pipe, ChildProcess::Group::Own);
    if (const int* error = std::get_if<int>(&started))
        return {{}, launchFailure(m_cliPath, *error)};
    ChildProcess& child = std::get<ChildProcess>(started);

    // A child still running when this returns gets SIGTERM, then SIGKILL after a grace, with
    // everything it started.
    Result result;
    switch (child.collectOutput(deadlineAfter(timeout), result.output, outputLimit,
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

QString CommandRunner::runCLIWithTimeout(const QStringList& arguments, double timeout) const
{
    Result result = run(arguments, timeout);
    if (!result.failure.isEmpty())
        return result.failure;
    if (!isUtf8(result.output))
        return {};
    // fromUtf8 drops an initial byte order mark, which belongs to what the client printed.
    QString text = QString::fromUtf8(result.output);
    if (result.output.startsWith("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

QByteArray CommandRunner::runCLIBytes(const QStringList& arguments, double timeout) const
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
