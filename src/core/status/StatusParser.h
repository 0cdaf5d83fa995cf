#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>

// The JSON parser that the status decoder keeps between polls, and how much memory it keeps.
// Polled documents differ by a few bytes from one poll to the next; sizing the buffers to each
// new largest document would reallocate them at almost every poll, and the allocator would keep
// the freed blocks. So the capacity grows geometrically with headroom and shrinks only after a
// run of much smaller documents. One thread at a time.
class StatusParser
{
public:
    using Parser = simdjson::ondemand::parser;

    // Sizes the parser for this document and copies it into the kept padded buffer; the view
    // stays valid until the next call. Empty when the buffers cannot be allocated.
    std::optional<simdjson::padded_string_view> prepare(QByteArrayView json);
    // The same, parsing in the caller's buffer when it is not shared and has room for the
    // padding (the runner's output does): a copy of a large document is resident otherwise.
    // The buffer then holds the padding; the view stays valid while it lives unchanged.
    std::optional<simdjson::padded_string_view> prepare(QByteArray& json);
    Parser& parser() { return m_parser; }

    // The largest document the buffers take without reallocating.
    size_t capacity() const { return m_capacity; }
    // How often the buffers were (re)allocated, growing or shrinking.
    quint64 allocations() const { return m_allocations; }

    // The capacity to allocate for a document of this length, given the current capacity.
    static size_t grownCapacity(size_t length, size_t capacity);
    // Documents at most capacity / shrinkFactor long count as much smaller ones...
    static constexpr size_t shrinkFactor = 4;
    // ...and this many of them in a row release the excess.
    static constexpr int shrinkAfter = 12;
    // Below this nothing is worth releasing.
    static constexpr size_t minimumCapacity = 64 * 1024;

private:
    bool reserve(size_t capacity);
    bool fit(size_t length);

    Parser m_parser;
    std::unique_ptr<char[]> m_input;
    size_t m_capacity = 0;
    int m_smallRun = 0;
    size_t m_largestInRun = 0;
    quint64 m_allocations = 0;
};
