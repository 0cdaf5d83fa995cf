// The code-point order of texts: a total order (antisymmetric, transitive), equal to comparing
// the code points of the NFC forms one by one.
#include "FuzzInput.h"

#include "core/status/CodePointOrder.h"

#include <algorithm>

namespace {

// Reduces a comparison result to -1, 0 or 1, so that two results can be compared or negated
// whatever their magnitude.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

int byCodePoints(const QString& a, const QString& b)
{
    // Whole code points, not UTF-16 units: U+10000 is stored as a surrogate pair starting at
    // 0xD800, so by units it would sort before U+FFFF, by code points after it.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    if (std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend()))
        return -1;
    return x == y ? 0 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QString> texts = FuzzInput::lines(data, size, 3);
    const QString& a = texts.at(0);
    const QString& b = texts.at(1);
    const QString& c = texts.at(2);

    const int ab = sign(CodePointOrder::compare(a, b));
    FUZZ_CHECK(CodePointOrder::compare(a, a) == 0);
    FUZZ_CHECK(ab == -sign(CodePointOrder::compare(b, a)));
    FUZZ_CHECK(ab == byCodePoints(a, b));
    FUZZ_CHECK(CodePointOrder::lessThan(a, b) == (ab < 0));

    const int bc = sign(CodePointOrder::compare(b, c));
    const int ac = sign(CodePointOrder::compare(a, c));
    // When a <= b <= c, a must not come after c, and may equal c only if both steps were equal.
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0 && (ac < 0 || (ab == 0 && bc == 0)));
    return 0;
}
