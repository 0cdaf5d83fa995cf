// The version order: antisymmetric, reflexive, only -1, 0 or 1, and transitive on every triple
// whose parts are read the same way (as numbers or as texts) at each position. Mixed triples
// are left out: comparing one position as numbers here and as texts there is not transitive
// (10 > 9, 9 > 1a as texts, yet 10 < 1a as texts).
#include "FuzzInput.h"

#include "update/UpdateService.h"

#include <QRegularExpression>

namespace {

// Per position: whether the part is read as a number (a missing part is the number 0).
QList<bool> numericParts(const QString& version, qsizetype count)
{
    static const QRegularExpression signedDigits(
        QRegularExpression::anchoredPattern(u"[+-]?[0-9]+"));
    const QStringList parts = version.split(u'.', Qt::SkipEmptyParts);
    QList<bool> numeric;
    for (qsizetype i = 0; i < count; ++i) {
        bool fits = i >= parts.size();
        if (!fits && signedDigits.match(parts.at(i)).hasMatch())
            parts.at(i).toLongLong(&fits);
        numeric.append(fits);
    }
    return numeric;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QString> v = FuzzInput::lines(data, size, 3);
    const auto compare = [](const QString& x, const QString& y) {
        const int order = UpdateService::compareVersions(x, y);
        FUZZ_CHECK(order == -1 || order == 0 || order == 1);
        return order;
    };

    FUZZ_CHECK(compare(v[0], v[0]) == 0);
    const int ab = compare(v[0], v[1]);
    FUZZ_CHECK(ab == -compare(v[1], v[0]));

    qsizetype count = 0;
    for (const QString& version : v)
        count = std::max(count, version.split(u'.', Qt::SkipEmptyParts).size());
    const QList<bool> kinds = numericParts(v[0], count);
    if (numericParts(v[1], count) != kinds || numericParts(v[2], count) != kinds)
        return 0;
    const int bc = compare(v[1], v[2]);
    const int ac = compare(v[0], v[2]);
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)));
    return 0;
}
