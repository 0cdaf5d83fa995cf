#include "StatusDocument.h"

#include "StatusParser.h"

#include <simdjson.h>

#include <string_view>
#include <type_traits>
#include <utility>

using namespace std::string_view_literals;

namespace {

using simdjson::SUCCESS;
using simdjson::dom::element;
using simdjson::dom::element_type;

// A repeated key is checked every time it occurs and the last occurrence counts, as a map read
// from the document would hold it.

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// In the readers below null reads as the default, exactly like a missing member.

bool readString(element value, QString& out)
{
    switch (value.type()) {
    case element_type::STRING:
        out = toQString(value.get_string().value_unsafe());
        return true;
    case element_type::NULL_VALUE:
        out.clear();
        return true;
    default:
        return false;
    }
}

bool readBool(element value, bool& out)
{
    switch (value.type()) {
    case element_type::BOOL:
        out = value.get_bool().value_unsafe();
        return true;
    case element_type::NULL_VALUE:
        out = false;
        return true;
    default:
        return false;
    }
}

bool readStringList(element value, QStringList& out)
{
    out.clear();
    if (value.is_null())
        return true;
    simdjson::dom::array items;
    if (value.get_array().get(items) != SUCCESS)
        return false;
    out.reserve(qsizetype(items.size()));
    for (const element item : items) {
        if (item.type() != element_type::STRING)
            return false;
        out.append(toQString(item.get_string().value_unsafe()));
    }
    return true;
}

// Self and Peer entries share four members; only a Peer entry reads "OS".
template<typename Node> bool readNode(element value, Node& node)
{
    simdjson::dom::object members;
    if (value.get_object().get(members) != SUCCESS)
        return false;
    for (const simdjson::dom::key_value_pair member : members) {
        const std::string_view key = member.key;
        bool ok = true;
        if (key == "HostName"sv) {
            ok = readString(member.value, node.hostName);
        } else if (key == "DNSName"sv) {
            ok = readString(member.value, node.dnsName);
        } else if (key == "MeshIPs"sv) {
            ok = readStringList(member.value, node.meshIPs);
        } else if (key == "Online"sv) {
            ok = readBool(member.value, node.online);
        } else if (key == "OS"sv) {
            if constexpr (std::is_same_v<Node, PeerInfo>)
                ok = readString(member.value, node.os);
        }
        if (!ok)
            return false;
    }
    return true;
}

bool readPeers(element value, QHash<QString, PeerInfo>& peers)
{
    simdjson::dom::object members;
    if (value.get_object().get(members) != SUCCESS)
        return false;
    peers.clear();
    peers.reserve(qsizetype(members.size()));
    for (const simdjson::dom::key_value_pair member : members) {
        PeerInfo peer;
        if (!readNode(member.value, peer))
            return false;
        peers.emplace(toQString(member.key), std::move(peer));
    }
    return true;
}

// One parser per thread, kept: the poll decodes up to ~10 MB every few seconds, and a fresh
// parser faults its buffers in anew each time (~8 ms at 10,000 devices). The price is about
// three times the largest recent document's size kept resident on the polling thread.
StatusParser& threadParser()
{
    thread_local StatusParser parser;
    return parser;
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
    if (utf8.isEmpty())
        return std::nullopt;

    StatusParser& parser = threadParser();
    const std::optional<simdjson::padded_string_view> input = parser.prepare(utf8);
    element root;
    if (!input || parser.parser().parse(*input).get(root) != SUCCESS)
        return std::nullopt;
    simdjson::dom::object members;
    if (root.get_object().get(members) != SUCCESS)
        return std::nullopt;

    StatusResponse response;
    bool hasState = false;
    for (const simdjson::dom::key_value_pair member : members) {
        const std::string_view key = member.key;
        if (key == "BackendState"sv) {
            std::string_view state;
            if (member.value.get_string().get(state) != SUCCESS)
                return std::nullopt;
            response.backendState = toQString(state);
            hasState = true;
        } else if (key == "Self"sv) {
            if (member.value.is_null()) {
                response.selfNode.reset();
                continue;
            }
            SelfNode self;
            if (!readNode(member.value, self))
                return std::nullopt;
            response.selfNode = std::move(self);
        } else if (key == "Peer"sv) {
            if (member.value.is_null()) {
                response.peer.reset();
                continue;
            }
            if (!readPeers(member.value, response.peer.emplace()))
                return std::nullopt;
        }
    }
    if (!hasState)
        return std::nullopt;
    return response;
}
