// The device name rule: any text becomes a valid host label (1 to 63 of a-z, 0-9 and single
// inner hyphens), a valid label stays as it is, and the login takes the result unchanged.
#include "FuzzInput.h"

#include "core/LoginServer.h"
#include "models/DeviceNameRule.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QRegularExpression label(
        QRegularExpression::anchoredPattern(u"[a-z0-9]+(-[a-z0-9]+)*"));
    const QString text = QString::fromUtf8(FuzzInput::bytes(data, size));
    const QString name = DeviceNameRule::sanitize(text);

    FUZZ_CHECK(name.size() >= 1 && name.size() <= DeviceNameRule::maxLength);
    FUZZ_CHECK(label.match(name).hasMatch());
    FUZZ_CHECK(DeviceNameRule::sanitize(name) == name);
    if (text.size() <= DeviceNameRule::maxLength && label.match(text).hasMatch())
        FUZZ_CHECK(name == text);
    FUZZ_CHECK(LoginServer::prepareDeviceName(name) == name);
    return 0;
}
