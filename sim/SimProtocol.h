#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// The wire format between the simulated client and the simulated daemon. One request per
// connection: the client sends one line of compact JSON; the daemon answers with one header
// line of JSON, {"proto":1,"ok":true,"size":N}, followed by exactly N bytes of text for the
// client to print (on standard output when ok, on standard error when not), then closes.
// Pure functions; any thread.
namespace SimProtocol {

inline constexpr int version = 1;
inline constexpr qsizetype maxRequestLine = 1 << 20;
inline constexpr qsizetype maxHeaderLine = 4096;
inline constexpr int maxPeers = 100'000;
inline constexpr qint64 defaultHugeBytes = 8 << 20;
inline constexpr qint64 maxHugeBytes = qint64(1) << 30;
// The largest answer a client accepts: a padded document of the most peers fits easily.
inline constexpr qint64 maxReplySize = qint64(4) << 30;
inline constexpr std::chrono::milliseconds maxDelay = std::chrono::hours(1);

enum class Operation
{
    Ping,
    Status,
    StatusSummary,
    ProfileList,
    Login,
    Up,
    Down,
    Switch,
    RemoveProfile,
    IssueKey,
};

enum class OutputMode
{
    Normal,
    Garbage,
    InvalidUtf8,
    Huge
};

// Test and benchmark knobs of one client run; the daemon applies them to that one answer.
struct Knobs
{
    std::chrono::milliseconds delay{0};
    bool hang = false;
    OutputMode output = OutputMode::Normal;
    std::optional<int> peers;
    qint64 hugeBytes = defaultHugeBytes;

    friend bool operator==(const Knobs&, const Knobs&) = default;
};

struct Request
{
    Operation operation = Operation::Ping;
    // Login: the server, the key and the optional device name; Switch, RemoveProfile: the
    // profile id; IssueKey: the network and the optional account.
    QString loginServer;
    QString authKey;
    std::optional<QString> hostName;
    QString profileId;
    QString network;
    std::optional<QString> account;
    Knobs knobs;

    friend bool operator==(const Request&, const Request&) = default;
};

struct Reply
{
    bool ok = true;
    QByteArray text;
};

struct ReplyHeader
{
    bool ok = true;
    qint64 size = 0;
};

QString operationName(Operation operation);
std::optional<Operation> operationFromName(QStringView name);
QString outputModeName(OutputMode mode);
std::optional<OutputMode> outputModeFromName(QStringView name);

// The request line, ending with a line feed.
QByteArray encodeRequest(const Request& request);
// A request line without its line feed; a text saying what is wrong when it is not one.
std::variant<Request, QString> decodeRequest(QByteArrayView line);

QByteArray encodeReplyHeader(const ReplyHeader& header);
std::optional<ReplyHeader> decodeReplyHeader(QByteArrayView line);

} // namespace SimProtocol
