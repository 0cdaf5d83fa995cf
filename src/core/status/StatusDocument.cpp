#include "core/status/StatusDocument.h"

#include "core/Utf8Text.h"
#include "core/status/StatusParser.h"

#include <simdjson.h>

#include <algorithm>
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

// Whether the UTF-8 bytes decode to text. Mostly both are ASCII, and then as many bytes as
// text units: compared as Latin-1, they are equal exactly when every byte is below 0x80 too,
// since any other byte starts a sequence that decodes to fewer units than it has bytes.
bool sameText(std::string_view utf8, const QString& text)
{
    const qsizetype size = qsizetype(utf8.size());
    if (size != text.size())
        return QtPrivate::equalStrings(QUtf8StringView(utf8.data(), size), QStringView(text));
    if (!QtPrivate::equalStrings(QLatin1StringView(utf8.data(), size), QStringView(text)))
        return false;
    unsigned char high = 0;
    for (const char byte : utf8)
        high |= static_cast<unsigned char>(byte);
    return high < 0x80;
}

// The text itself, or previous when it holds the same: shared, it costs no allocation.
QString textOf(std::string_view utf8, const QString* previous)
{
    if (previous && sameText(utf8, *previous))
        return *previous;
    return toQString(utf8);
}

bool isNull(value& item)
{
    json_type type;
    bool null = false;
    return item.type().get(type) == SUCCESS && type == json_type::null &&
           item.is_null().get(null) == SUCCESS && null;
}

// In the readers below null reads as the default, exactly like a missing member. previous,
// when given, is what the same member held in the poll before.

bool readString(value item, QString& out, const QString* previous = nullptr)
{
    if (isNull(item)) {
        out.clear();
        return true;
    }
    std::string_view text;
    if (item.get_string().get(text) != SUCCESS)
        return false;
    out = textOf(text, previous);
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

bool readStringList(value item, QStringList& out, const QStringList* previous = nullptr)
{
    out.clear();
    if (isNull(item))
        return true;
    simdjson::ondemand::array items;
    if (item.get_array().get(items) != SUCCESS)
        return false;
    // While the texts are the previous list's, that list is taken whole at the end.
    qsizetype same = 0;
    bool sharing = previous != nullptr;
    for (auto element : items) {
        std::string_view text;
        if (element.get_string().get(text) != SUCCESS)
            return false;
        if (sharing && same < previous->size() && sameText(text, previous->at(same))) {
            ++same;
            continue;
        }
        if (sharing) {
            // Addresses mostly come as a pair (IPv4 and IPv6): one allocation, not a regrowth.
            out.reserve(std::max<qsizetype>(same + 1, 2));
            out.append(previous->first(same));
            sharing = false;
        } else if (out.isEmpty()) {
            out.reserve(2);
        }
        out.append(toQString(text));
    }
    if (sharing)
        out = same == previous->size() ? *previous : previous->first(same);
    return true;
}

// Self and Peer entries share four members; only a Peer entry reads "OS".
template<typename Node> bool readNode(value item, Node& node, const Node* previous = nullptr)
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
            ok =
                readString(member.value(), node.hostName, previous ? &previous->hostName : nullptr);
        } else if (key == "DNSName"sv) {
            ok = readString(member.value(), node.dnsName, previous ? &previous->dnsName : nullptr);
        } else if (key == "MeshIPs"sv) {
            ok = readStringList(member.value(), node.meshIPs,
                                previous ? &previous->meshIPs : nullptr);
        } else if (key == "Online"sv) {
            ok = readBool(member.value(), node.online);
        } else if (key == "OS"sv) {
            if constexpr (std::is_same_v<Node, PeerInfo>)
                ok = readString(member.value(), node.os, previous ? &previous->os : nullptr);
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

// The previous poll's peer that this key names, looked for where the previous document had
// it: documents list their peers in the same order poll after poll, one added or gone shifting
// the rest by one. Null when not found; the peer is then decoded without help.
const PeerEntry* previousPeer(std::string_view key, const std::vector<PeerEntry>& before,
                              size_t& cursor)
{
    for (size_t index = cursor; index < std::min(cursor + 2, before.size()); ++index) {
        if (sameText(key, before[index].nodeKey)) {
            cursor = index + 1;
            return &before[index];
        }
    }
    return nullptr;
}

// before: the peers of the previous poll, to share texts with.
template<typename Peers>
bool readPeers(value item, Peers& peers, size_t expected, const std::vector<PeerEntry>& before)
{
    simdjson::ondemand::object members;
    if (item.get_object().get(members) != SUCCESS)
        return false;
    peers.clear();
    peers.reserve(expected);
    size_t cursor = 0;
    for (auto entry : members) {
        simdjson::ondemand::field member;
        std::string_view key;
        if (std::move(entry).get(member) != SUCCESS || member.unescaped_key().get(key) != SUCCESS)
            return false;
        const PeerEntry* previous = previousPeer(key, before, cursor);
        QString nodeKey = previous ? previous->nodeKey : toQString(key);
        PeerInfo peer;
        if (!readNode(member.value(), peer, previous ? &previous->peer : nullptr))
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

// The peers the last document decoded on this thread listed. A poll repeats nearly every text
// of the one before; shared with it, a text costs a comparison instead of an allocation and a
// conversion, and the heap does not churn through every device's strings each poll. The
// price: the texts of one poll's peers stay alive until the next (the controller holds them
// that long anyway).
std::vector<PeerEntry>& previousPeers()
{
    thread_local std::vector<PeerEntry> peers;
    return peers;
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
            // The map form is the reference the poll's form is checked against: it decodes on
            // its own.
            static const std::vector<PeerEntry> none;
            const std::vector<PeerEntry>& before =
                std::is_same_v<Response, StatusEntries> ? previousPeers() : none;
            if (!readPeers(member.value(), peers.emplace(), lastCount, before))
                return std::nullopt;
            lastCount = size_t(peers->size());
        }
    }
    // Anything after the top-level object makes it no document.
    if (!hasState || document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return std::nullopt;
    if constexpr (std::is_same_v<Response, StatusEntries>) {
        if (response.peers)
            previousPeers() = *response.peers;
        else
            previousPeers().clear();
    }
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
