#include "core/status/StatusDocument.h"

#include "core/Utf8Text.h"
#include "core/status/StatusParser.h"

#include <simdjson.h>

#include <string_view>
#include <type_traits>
#include <utility>

using namespace std::string_view_literals;

namespace {

using simdjson::SUCCESS;
using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

// Only the members read below are interpreted. The rest are skipped unparsed, so a number
// beyond every range or deep nesting in a member the app never reads cannot spoil the document.
// A repeated key is checked every time it occurs and the last occurrence counts, as a map read
// from the document would hold it.

QString toQString(std::string_view text)
{
    // A leading U+FEFF is kept: dropped, it would merge two node keys and shorten names.
    return Utf8Text::decode(QByteArrayView(text.data(), qsizetype(text.size())));
}

bool isNull(value& item)
{
    json_type type;
    bool null = false;
    return item.type().get(type) == SUCCESS && type == json_type::null &&
           item.is_null().get(null) == SUCCESS && null;
}

// In the readers below null reads as the default, exactly like a missing member.

bool readString(value item, QString& out)
{
    if (isNull(item)) {
        out.clear();
        return true;
    }
    std::string_view text;
    if (item.get_string().get(text) != SUCCESS)
        return false;
    out = toQString(text);
    return true;
}

bool readBool(value item, bool& out)
{
    if (isNull(item)) {
        out = false;
        return true;
    }
    return item.get_bool().get(out) == SUCCESS;
}

bool readStringList(value item, QStringList& out)
{
    out.clear();
    if (isNull(item))
        return true;
    simdjson::ondemand::array items;
    if (item.get_array().get(items) != SUCCESS)
        return false;
    for (auto element : items) {
        std::string_view text;
        if (element.get_string().get(text) != SUCCESS)
            return false;
        // Addresses mostly come as a pair (IPv4 and IPv6): one allocation, not a regrowth.
        if (out.isEmpty())
            out.reserve(2);
        out.append(toQString(text));
    }
    return true;
}

// Self and Peer entries share four members; only a Peer entry reads "OS".
template<typename Node> bool readNode(value item, Node& node)
{
    simdjson::ondemand::object members;
    if (item.get_object().get(members) != SUCCESS)
        return false;
    for (auto entry : members) {
        simdjson::ondemand::field member;
        std::string_view key;
        if (std::move(entry).get(member) != SUCCESS || member.unescaped_key().get(key) != SUCCESS)
            return false;
        bool ok = true;
        if (key == "HostName"sv) {
            ok = readString(member.value(), node.hostName);
        } else if (key == "DNSName"sv) {
            ok = readString(member.value(), node.dnsName);
        } else if (key == "MeshIPs"sv) {
            ok = readStringList(member.value(), node.meshIPs);
        } else if (key == "Online"sv) {
            ok = readBool(member.value(), node.online);
        } else if (key == "OS"sv) {
            if constexpr (std::is_same_v<Node, PeerInfo>)
                ok = readString(member.value(), node.os);
        }
        if (!ok)
            return false;
    }
    return true;
}

void addPeer(QHash<QString, PeerInfo>& peers, QString nodeKey, PeerInfo peer)
{
    peers.insert(std::move(nodeKey), std::move(peer));
}

void addPeer(std::vector<PeerEntry>& peers, QString nodeKey, PeerInfo peer)
{
    peers.push_back({std::move(nodeKey), std::move(peer)});
}

template<typename Peers> bool readPeers(value item, Peers& peers, size_t expected)
{
    simdjson::ondemand::object members;
    if (item.get_object().get(members) != SUCCESS)
        return false;
    peers.clear();
    peers.reserve(expected);
    for (auto entry : members) {
        simdjson::ondemand::field member;
        std::string_view key;
        if (std::move(entry).get(member) != SUCCESS || member.unescaped_key().get(key) != SUCCESS)
            return false;
        QString nodeKey = toQString(key);
        PeerInfo peer;
        if (!readNode(member.value(), peer))
            return false;
        addPeer(peers, std::move(nodeKey), std::move(peer));
    }
    return true;
}

// One parser and one padded buffer per thread, kept: the poll decodes up to ~10 MB every few
// seconds, and fresh buffers fault their pages in anew each time (~8 ms at 10,000 devices).
// The price is a few times the largest recent document's size kept resident on the polling
// thread.
StatusParser& threadParser()
{
    thread_local StatusParser parser;
    return parser;
}

template<typename Response, auto peersOf, typename Bytes>
std::optional<Response> decodeDocument(Bytes& utf8)
{
    if (utf8.isEmpty())
        return std::nullopt;

    StatusParser& parser = threadParser();
    const std::optional<simdjson::padded_string_view> input = parser.prepare(utf8);
    simdjson::ondemand::document document;
    if (!input || parser.parser().iterate(*input).get(document) != SUCCESS)
        return std::nullopt;
    simdjson::ondemand::object members;
    if (document.get_object().get(members) != SUCCESS)
        return std::nullopt;

    Response response;
    bool hasState = false;
    for (auto entry : members) {
        simdjson::ondemand::field member;
        std::string_view key;
        if (std::move(entry).get(member) != SUCCESS || member.unescaped_key().get(key) != SUCCESS)
            return std::nullopt;
        if (key == "BackendState"sv) {
            std::string_view state;
            if (member.value().get_string().get(state) != SUCCESS)
                return std::nullopt;
            response.backendState = toQString(state);
            hasState = true;
        } else if (key == "Self"sv) {
            if (isNull(member.value())) {
                response.selfNode.reset();
                continue;
            }
            SelfNode self;
            if (!readNode(member.value(), self))
                return std::nullopt;
            response.selfNode = std::move(self);
        } else if (key == "Peer"sv) {
            auto& peers = response.*peersOf;
            if (isNull(member.value())) {
                peers.reset();
                continue;
            }
            // Polls list about as many peers as the one before; reserving that many spares
            // growing the container step by step.
            thread_local size_t lastCount = 0;
            if (!readPeers(member.value(), peers.emplace(), lastCount))
                return std::nullopt;
            lastCount = size_t(peers->size());
        }
    }
    // Anything after the top-level object makes it no document.
    if (!hasState || document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    return response;
}

} // namespace

size_t StatusDocument::parserCapacity()
{
    return threadParser().capacity();
}

quint64 StatusDocument::parserAllocations()
{
    return threadParser().allocations();
}

std::optional<StatusResponse> StatusDocument::decode(QByteArrayView utf8)
{
    return decodeDocument<StatusResponse, &StatusResponse::peer>(utf8);
}

std::optional<StatusEntries> StatusDocument::decodeEntries(QByteArrayView utf8)
{
    return decodeDocument<StatusEntries, &StatusEntries::peers>(utf8);
}

std::optional<StatusEntries> StatusDocument::decodeEntries(QByteArray&& utf8)
{
    return decodeDocument<StatusEntries, &StatusEntries::peers>(utf8);
}
