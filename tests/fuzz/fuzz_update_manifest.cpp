// The update manifest reader on any body: the first line of the input is the installed version,
// the rest the body. An outdated result names a newer version, exactly the manifest's
// "current", of at most 64 characters; an up-to-date one keeps the installed version; a
// failure says why.
#include "FuzzInput.h"

#include "update/UpdateService.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzInput::bytes(data, size);
    const qsizetype end = input.indexOf('\n');
    const QString installed = QString::fromUtf8(end < 0 ? input : input.left(end));
    const QByteArray body = end < 0 ? QByteArray() : input.mid(end + 1);

    const UpdateCheckResult result = UpdateService::readManifest(body, installed);
    FUZZ_CHECK(UpdateService::readManifest(body, installed) == result);
    if (const auto* outdated = std::get_if<UpdateCheck::Outdated>(&result)) {
        FUZZ_CHECK(outdated->installed == installed);
        FUZZ_CHECK(UpdateService::compareVersions(installed, outdated->available) < 0);
        const QJsonValue current = QJsonDocument::fromJson(body).object().value(u"current");
        FUZZ_CHECK(current.isString() && current.toString() == outdated->available);
        FUZZ_CHECK(outdated->available.toUcs4().size() <= UpdateService::maxVersionLength);
    } else if (const auto* upToDate = std::get_if<UpdateCheck::UpToDate>(&result)) {
        FUZZ_CHECK(upToDate->installed == installed);
    } else {
        FUZZ_CHECK(!std::get<UpdateCheck::Error>(result).message.isEmpty());
    }
    return 0;
}
