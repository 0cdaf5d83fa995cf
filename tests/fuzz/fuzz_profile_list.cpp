// The profile list parser: every profile's id and network name are single fields (no space,
// no line feed, not empty), the account is its fields joined by single spaces, and writing the
// profiles back out as a list reads back as the same profiles.
#include "FuzzInput.h"

#include "core/profiles/ProfileList.h"

#include <QStringDecoder>

namespace {

QString rowOf(const NetworkProfile& profile)
{
    return profile.id + u' ' + profile.networkName + u' ' + profile.loginName +
           (profile.isCurrent ? QStringLiteral("*") : QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoded as the runner decodes the client's output; text that is not UTF-8 never arrives.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(FuzzInput::bytes(data, size));
    if (decoder.hasError())
        return 0;

    const QList<NetworkProfile> profiles = ProfileList::parse(text);
    FUZZ_CHECK(profiles.size() <= text.count(u'\n') + 1);
    QString written = QStringLiteral("ID NETWORK ACCOUNT\n");
    for (const NetworkProfile& profile : profiles) {
        for (const QString& field : {profile.id, profile.networkName}) {
            FUZZ_CHECK(!field.isEmpty());
            FUZZ_CHECK(!field.contains(u' ') && !field.contains(u'\n'));
        }
        FUZZ_CHECK(!profile.loginName.contains(u'\n'));
        FUZZ_CHECK(!profile.loginName.startsWith(u' '));
        FUZZ_CHECK(!profile.loginName.contains(QStringLiteral("  ")));
        // Only the marker is taken off, so an account can end in one space but not in "*".
        FUZZ_CHECK(!profile.loginName.endsWith(u' ') || profile.isCurrent);
        FUZZ_CHECK(!profile.loginName.isEmpty() || profile.isCurrent);
        FUZZ_CHECK(profile.ipAddress.isEmpty() && profile.hostname.isEmpty());
        written += rowOf(profile) + u'\n';
    }
    FUZZ_CHECK(ProfileList::parse(written) == profiles);
    return 0;
}
