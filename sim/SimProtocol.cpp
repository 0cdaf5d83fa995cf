/*
 * Translates requests and reply headers between C++ values and single lines of JSON. Writing and
 * reading use the same name tables, so a word that is written can be read back. A request is
 * decoded from the outside in: JSON object, protocol version, operation, the members that
 * operation needs, then the knobs. The first problem ends the decoding with a text, so a
 * half-filled request is not returned. Nothing is kept between calls.
 */
#include "SimProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace SimProtocol {

namespace {

// A new operation needs a row here and a higher array count. Without a row operationName gives a
// null string and operationFromName refuses the word.
constexpr std::array<std::pair<Operation, QStringView>, 10> operationNames{{
    {Operation::Ping, u"ping"},
    {Operation::Status, u"status"},
    {Operation::StatusSummary, u"status-summary"},
    {Operation::ProfileList, u"profile-list"},
    {Operation::Login, u"login"},
    {Operation::Up, u"up"},
    {Operation::Down, u"down"},
    {Operation::Switch, u"switch"},
    {Operation::RemoveProfile, u"remove-profile"},
    {Operation::IssueKey, u"issue-key"},
}};

constexpr std::array<std::pair<OutputMode, QStringView>, 4> outputModeNames{{
    {OutputMode::Normal, u"normal"},
    {OutputMode::Garbage, u"garbage"},
    {OutputMode::InvalidUtf8, u"invalid-utf8"},
    {OutputMode::Huge, u"huge"},
}};

// A whole number within [low, high] or nothing; JSON numbers arrive as doubles.
std::optional<qint64> integerIn(const QJsonValue& value, qint64 low, qint64 high)
{
    // Numbers written as text, such as "5", are refused rather than converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range test stands first because casting a double that does not fit a qint64 is
    // undefined. The last test drops fractions: 2.5 is cast to 2, which differs from 2.5, while
    // 1e3 passes as 1000.
    if (number < double(low) || number > double(high) || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

std::variant<Knobs, QString> decodeKnobs(const QJsonValue& value)
{
    Knobs knobs;
    // An absent member means default knobs, which is how encodeRequest sends them. A JSON null is
    // not undefined, so it is refused as a non-object; the members below treat null the same way.
    if (value.isUndefined())
        return knobs;
    if (!value.isObject())
        return u"\"knobs\" is not an object"_s;
    const QJsonObject object = value.toObject();
    if (const QJsonValue delay = object.value("delayMs"_L1); !delay.isUndefined()) {
        // maxDelay is one hour, so 3600000 is accepted and 3600001 is refused.
        const auto ms = integerIn(delay, 0, maxDelay.count());
        if (!ms)
            return u"\"delayMs\" is not a delay in milliseconds"_s;
        knobs.delay = std::chrono::milliseconds(*ms);
    }
    if (const QJsonValue hang = object.value("hang"_L1); !hang.isUndefined()) {
        if (!hang.isBool())
            return u"\"hang\" is not true or false"_s;
        knobs.hang = hang.toBool();
    }
    if (const QJsonValue output = object.value("output"_L1); !output.isUndefined()) {
        // A value that is not a string ends up like an unknown word, so one test covers both.
        const auto mode = output.isString() ? outputModeFromName(output.toString()) : std::nullopt;
        if (!mode)
            return u"\"output\" is not an output mode"_s;
        knobs.output = *mode;
    }
    if (const QJsonValue peers = object.value("peers"_L1); !peers.isUndefined()) {
        // The upper limit also keeps the narrowing to int below lossless. An absent member leaves
        // the optional empty, which is not the same as asking for 0 peers.
        const auto count = integerIn(peers, 0, maxPeers);
        if (!count)
            return u"\"peers\" is not a peer count from 0 to %1"_s.arg(maxPeers);
        knobs.peers = int(*count);
    }
    if (const QJsonValue huge = object.value("hugeBytes"_L1); !huge.isUndefined()) {
        const auto bytes = integerIn(huge, 0, maxHugeBytes);
        if (!bytes)
            return u"\"hugeBytes\" is not a size in bytes"_s;
        knobs.hugeBytes = *bytes;
    }
    return knobs;
}

} // namespace

QString operationName(Operation operation)
{
    for (const auto& [op, name] : operationNames) {
        if (op == operation)
            return name.toString();
    }
    return {};
}

std::optional<Operation> operationFromName(QStringView name)
{
    for (const auto& [op, opName] : operationNames) {
        if (opName == name)
            return op;
    }
    return std::nullopt;
}

QString outputModeName(OutputMode mode)
{
    for (const auto& [m, name] : outputModeNames) {
        if (m == mode)
            return name.toString();
    }
    return {};
}

std::optional<OutputMode> outputModeFromName(QStringView name)
{
    for (const auto& [mode, modeName] : outputModeNames) {
        if (modeName == name)
            return mode;
    }
    return std::nullopt;
}

// Writes only the members the operation uses: a profile id set on a Login request is dropped.
// Compact JSON escapes line feeds inside strings, so the one added at the end is the only one and
// marks the end of the request.
QByteArray encodeRequest(const Request& request)
{
    QJsonObject object{{u"proto"_s, version}, {u"op"_s, operationName(request.operation)}};
    switch (request.operation) {
    case Operation::Login:
        object.insert(u"server"_s, request.loginServer);
        object.insert(u"authKey"_s, request.authKey);
        // An unset name is left out rather than sent as null, which decodeRequest would refuse.
        if (request.hostName)
            object.insert(u"hostname"_s, *request.hostName);
        break;
    case Operation::Switch:
    case Operation::RemoveProfile:
        object.insert(u"id"_s, request.profileId);
        break;
    case Operation::IssueKey:
        object.insert(u"network"_s, request.network);
        if (request.account)
            object.insert(u"account"_s, *request.account);
        break;
    default:
        break;
    }
    const Knobs& k = request.knobs;
    // One knob off its default sends the whole group, except that peers appears only when it is
    // set.
    if (k != Knobs{}) {
        QJsonObject knobs{{u"delayMs"_s, qint64(k.delay.count())},
                          {u"hang"_s, k.hang},
                          {u"output"_s, outputModeName(k.output)},
                          {u"hugeBytes"_s, k.hugeBytes}};
        if (k.peers)
            knobs.insert(u"peers"_s, *k.peers);
        object.insert(u"knobs"_s, knobs);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::variant<Request, QString> decodeRequest(QByteArrayView line)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &parseError);
    if (!document.isObject())
        return u"the request is not a JSON object"_s;
    const QJsonObject object = document.object();
    // A missing, fractional or non-numeric version becomes -1 and fails. This comes before the
    // operation is read, so a client of another version hears about the version and not about an
    // unknown operation.
    if (object.value("proto"_L1).toInteger(-1) != version)
        return u"unsupported protocol version (this daemon speaks %1)"_s.arg(version);
    const QJsonValue op = object.value("op"_L1);
    const auto operation = op.isString() ? operationFromName(op.toString()) : std::nullopt;
    if (!operation)
        return u"unknown operation"_s;

    Request request;
    request.operation = *operation;
    // A member that is present must be a string; the operation decides which are needed.
    auto text = [&](QLatin1StringView key, bool required) -> std::optional<QString> {
        const QJsonValue value = object.value(key);
        if (value.isString())
            return value.toString();
        if (value.isUndefined() && !required)
            return QString();
        return std::nullopt;
    };
    auto needString = [&](QLatin1StringView key, QString& field) {
        const auto value = text(key, true);
        if (value)
            field = *value;
        return value.has_value();
    };
    auto optionalString = [&](QLatin1StringView key, std::optional<QString>& field) {
        const auto value = text(key, false);
        // For an absent member text gives an empty string too, so contains has to decide: absent
        // leaves the field unset, while a present "" sets it to an empty string.
        if (value && object.contains(key))
            field = *value;
        return value.has_value();
    };

    bool wellFormed = true;
    switch (request.operation) {
    case Operation::Login:
        // The chain stops at the first bad member; fields filled by then are discarded together
        // with the request.
        wellFormed = needString("server"_L1, request.loginServer) &&
                     needString("authKey"_L1, request.authKey) &&
                     optionalString("hostname"_L1, request.hostName);
        break;
    case Operation::Switch:
    case Operation::RemoveProfile:
        wellFormed = needString("id"_L1, request.profileId);
        break;
    case Operation::IssueKey:
        wellFormed = needString("network"_L1, request.network) &&
                     optionalString("account"_L1, request.account);
        break;
    default:
        break;
    }
    if (!wellFormed)
        return u"the %1 request lacks a member or has one of the wrong type"_s.arg(
            operationName(request.operation));

    auto knobs = decodeKnobs(object.value("knobs"_L1));
    if (auto* problem = std::get_if<QString>(&knobs))
        return *problem;
    request.knobs = std::get<Knobs>(knobs);
    return request;
}

QByteArray encodeReplyHeader(const ReplyHeader& header)
{
    const QJsonObject object{{u"proto"_s, version}, {u"ok"_s, header.ok}, {u"size"_s, header.size}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ReplyHeader> decodeReplyHeader(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue ok = object.value("ok"_L1);
    // The size tells how many bytes follow the header, so a negative or fractional one, or one
    // above 4294967296 (4 GiB), rejects the whole header.
    const auto size = integerIn(object.value("size"_L1), 0, maxReplySize);
    if (object.value("proto"_L1).toInteger(-1) != version || !ok.isBool() || !size)
        return std::nullopt;
    return ReplyHeader{ok.toBool(), *size};
}

} // namespace SimProtocol
