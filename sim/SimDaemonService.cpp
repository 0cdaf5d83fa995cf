/*
 * Answers requests against the one simulated world it holds. handle() reads the clock once and
 * sends queries to render(), which changes nothing, and other operations to act(), which works on
 * a copy of the world. commit() saves that copy before it replaces the current world, so a refused
 * or unsaved action leaves the world as it was. Both kinds of reply then pass through shaped(),
 * which applies the output knob.
 */
#include "SimDaemonService.h"

#include "OutputShaper.h"
#include "ProfileListWriter.h"
#include "StatusDocumentWriter.h"

using namespace Qt::StringLiterals;
using SimProtocol::Operation;
using SimProtocol::OutputMode;
using SimProtocol::Reply;

namespace {

// An empty message stays empty instead of becoming a blank line.
QByteArray asLine(const QString& message)
{
    return message.isEmpty() ? QByteArray() : message.toUtf8() + '\n';
}

} // namespace

SimDaemonService::SimDaemonService(SimulatedWorld world, std::optional<SimStateFile> stateFile,
                                   Clock clock, Log log)
    : m_world(std::move(world)), m_stateFile(std::move(stateFile)), m_clock(std::move(clock)),
      m_log(std::move(log))
{}

Reply SimDaemonService::handle(const SimProtocol::Request& request)
{
    const qint64 now = m_clock();
    switch (request.operation) {
    case Operation::Ping:
    case Operation::Status:
    case Operation::StatusSummary:
    case Operation::ProfileList:
        return shaped(render(request, now), request);
    default:
        return shaped(act(request, now), request);
    }
}

Reply SimDaemonService::render(const SimProtocol::Request& request, qint64 nowMs) const
{
    const SimProtocol::Knobs& knobs = request.knobs;
    switch (request.operation) {
    case Operation::Status: {
        StatusDocumentOptions options;
        options.peerCount = knobs.peers;
        options.invalidUtf8 = knobs.output == OutputMode::InvalidUtf8;
        // Zero asks for no padding, so hugeBytes has an effect only in Huge mode.
        options.padToBytes = knobs.output == OutputMode::Huge ? knobs.hugeBytes : 0;
        return {true, StatusDocumentWriter::document(m_world, nowMs, options)};
    }
    case Operation::StatusSummary:
        return {true, StatusDocumentWriter::summary(m_world, nowMs, knobs.peers)};
    case Operation::ProfileList:
        return {true, ProfileListWriter::write(m_world)};
    // Ping ends here: the reply is ok and empty, which is enough to show that the daemon answers.
    default:
        return {true, {}};
    }
}

Reply SimDaemonService::act(const SimProtocol::Request& request, qint64 nowMs)
{
    // The operations below may change this copy freely. An early return drops it, so no half-done
    // change reaches m_world.
    SimulatedWorld next = m_world;
    ActionResult result;
    QString logLine;
    switch (request.operation) {
    case Operation::Login:
        result = next.login(request.loginServer, request.authKey, request.hostName, nowMs);
        // The log line names the host and the login server but leaves out the auth key.
        logLine = u"login as %1 through %2"_s.arg(request.hostName.value_or(u"(no name)"_s),
                                                  request.loginServer);
        break;
    case Operation::Up:
        result = next.up(nowMs);
        logLine = u"up"_s;
        break;
    case Operation::Down:
        result = next.down();
        logLine = u"down"_s;
        break;
    case Operation::Switch:
        result = next.switchTo(request.profileId, nowMs);
        logLine = u"switch to %1"_s.arg(request.profileId);
        break;
    case Operation::RemoveProfile:
        result = next.removeProfile(request.profileId);
        logLine = u"remove profile %1"_s.arg(request.profileId);
        break;
    case Operation::IssueKey:
        result = next.issueKey(request.network, request.account, nowMs);
        logLine = u"issue a key for %1"_s.arg(request.network);
        break;
    default:
        return {false, "error: the daemon cannot do that\n"};
    }
    // A refusal passes the world's own message on as it stands, while a failed save below gets the
    // "error: " prefix here.
    if (!result.ok) {
        m_log(u"%1: refused, %2"_s.arg(logLine, result.message));
        return {false, asLine(result.message)};
    }
    if (const auto problem = commit(std::move(next))) {
        m_log(u"%1: not done, %2"_s.arg(logLine, *problem));
        return {false, asLine(u"error: %1"_s.arg(*problem))};
    }
    m_log(logLine);
    return {true, asLine(result.message)};
}

std::optional<QString> SimDaemonService::seedDemo()
{
    SimulatedWorld next = m_world;
    // False means that there is nothing to seed, which counts as success: the caller gets no
    // problem text and nothing is saved.
    if (!next.seedDemo(m_clock()))
        return std::nullopt;
    if (auto problem = commit(std::move(next)))
        return problem;
    m_log(u"seeded the demo networks acme-corp and home-lab"_s);
    return std::nullopt;
}

// Saving comes first because it can fail; the memory then still holds the old world. The other
// order would show clients a change that a restart loses. Without a state file the change lives in
// memory only.
std::optional<QString> SimDaemonService::commit(SimulatedWorld next)
{
    if (m_stateFile) {
        if (auto problem = m_stateFile->save(next.toJson()))
            return problem;
    }
    m_world = std::move(next);
    return std::nullopt;
}

// Replaces or extends the text but leaves reply.ok alone, so a login answered with garbage has
// still taken place and still counts as done. Refusals are shaped as well.
Reply SimDaemonService::shaped(Reply reply, const SimProtocol::Request& request)
{
    // The status document is shaped by its writer, so that it stays well-formed JSON.
    const bool document = request.operation == Operation::Status;
    switch (request.knobs.output) {
    case OutputMode::Normal:
        break;
    case OutputMode::Garbage:
        // Applies to the status document too, since this mode is meant to break it.
        reply.text = OutputShaper::garbage();
        break;
    case OutputMode::InvalidUtf8:
        if (!document)
            reply.text = OutputShaper::withInvalidUtf8(std::move(reply.text));
        break;
    case OutputMode::Huge:
        if (!document) {
            reply.text =
                OutputShaper::paddedWithLineFeeds(std::move(reply.text), request.knobs.hugeBytes);
        }
        break;
    }
    return reply;
}
