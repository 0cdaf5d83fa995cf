// The device name rule of a login and the login server chosen by it: the prepared name has no
// spaces and no white space at its ends, preparing it again changes nothing, and the
// development server is chosen exactly for prepared names that begin with "dev-".
#include "FuzzInput.h"

#include "core/LoginServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString hostname = QString::fromUtf8(FuzzInput::bytes(data, size));
    const QString prepared = LoginServer::prepareDeviceName(hostname);

    FUZZ_CHECK(!prepared.contains(u' '));
    FUZZ_CHECK(prepared == prepared.trimmed());
    FUZZ_CHECK(LoginServer::prepareDeviceName(prepared) == prepared);

    const bool development = prepared.startsWith(QStringLiteral("dev-"));
    const QString& server = LoginServer::loginServer(prepared);
    FUZZ_CHECK(&server == &(development ? LoginServer::development() : LoginServer::production()));
    return 0;
}
