#include "core/status/StatusParser.h"

#include <algorithm>
#include <cstring>
#include <new>

size_t StatusParser::grownCapacity(size_t length, size_t capacity)
{
    // A quarter more than asked for, and at least half again the old capacity: a slowly
    // growing document then reallocates a logarithmic number of times, not at every poll.
    const size_t withHeadroom = length + length / 4;
    const size_t geometric = capacity + capacity / 2;
    const size_t wanted = std::max({withHeadroom, geometric, minimumCapacity});
    // Whole pages, so that neighbouring sizes give the allocator the same block.
    constexpr size_t page = 4096;
    return (wanted + page - 1) / page * page;
}

bool StatusParser::reserve(size_t capacity)
{
    // A fresh parser drops the old buffers before the new ones are made, so that the peak is
    // one set, not two.
    m_parser = Parser{};
    m_input.reset();
    m_capacity = 0;
    ++m_allocations;
    if (m_parser.allocate(capacity) != simdjson::SUCCESS)
        return false;
    m_input.reset(new (std::nothrow) char[capacity + simdjson::SIMDJSON_PADDING]);
    if (!m_input)
        return false;
    m_capacity = capacity;
    return true;
}

bool StatusParser::fit(size_t length)
{
    if (length > m_capacity || !m_input) {
        m_smallRun = 0;
        return reserve(grownCapacity(length, m_capacity));
    }
    if (m_capacity > minimumCapacity && length <= m_capacity / shrinkFactor) {
        m_largestInRun = m_smallRun == 0 ? length : std::max(m_largestInRun, length);
        if (++m_smallRun >= shrinkAfter) {
            m_smallRun = 0;
            return reserve(grownCapacity(m_largestInRun, 0));
        }
        return true;
    }
    m_smallRun = 0;
    return true;
}

std::optional<simdjson::padded_string_view> StatusParser::prepare(QByteArray& json)
{
    const qsizetype length = json.size();
    constexpr qsizetype padding = simdjson::SIMDJSON_PADDING;
    if (!json.isDetached() || json.capacity() - length < padding)
        return prepare(QByteArrayView(json));
    if (!fit(size_t(length)))
        return std::nullopt;
    // Within the capacity: no reallocation, the bytes stay where they are.
    json.resize(length + padding);
    std::memset(json.data() + length, 0, size_t(padding));
    return simdjson::padded_string_view(json.constData(), size_t(length), size_t(length + padding));
}

std::optional<simdjson::padded_string_view> StatusParser::prepare(QByteArrayView json)
{
    const size_t length = size_t(json.size());
    if (!fit(length))
        return std::nullopt;
    // The parser may read up to its padding past the end.
    std::memcpy(m_input.get(), json.data(), length);
    std::memset(m_input.get() + length, 0, simdjson::SIMDJSON_PADDING);
    return simdjson::padded_string_view(m_input.get(), length,
                                        m_capacity + simdjson::SIMDJSON_PADDING);
}
