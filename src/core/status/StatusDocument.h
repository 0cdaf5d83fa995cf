#pragma once

#include "core/status/StatusResponse.h"

#include <QByteArrayView>

#include <cstddef>
#include <optional>

// Strict reader of the status document: "BackendState" must be a string, a listed member of
// the wrong type fails the whole document, null counts as missing. Members it does not read are
// skipped without being parsed: the whole text must be UTF-8, but what such a member holds
// (numbers of any size, any depth, even bad literals) is not looked at. Every text and key is
// kept whole, a leading U+FEFF included. Thread-safe; the refresh calls it on the work queue.
class StatusDocument
{
public:
    // The document as a map keyed by node key. The poll never takes this path: tests, fuzzers and
    // benchmarks keep it as the plain reference that decodeEntries is checked against.
    static std::optional<StatusResponse> decode(QByteArrayView utf8);
    // The same rules, the peers left in document order: spares building a map that the device
    // list would only take apart again.
    static std::optional<StatusEntries> decodeEntries(QByteArrayView utf8);
    // The same, parsing in place in a buffer given up by the caller when it has room to spare.
    static std::optional<StatusEntries> decodeEntries(QByteArray&& utf8);

    // The calling thread's parser: how large a document it takes without reallocating, and
    // how often it has (re)allocated its buffers.
    static size_t parserCapacity();
    static quint64 parserAllocations();
};
