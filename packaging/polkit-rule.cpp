// Writes the polkit rule the Debian package ships, from the very text --install-daemon installs,
// so the two cannot drift apart.
#include "core/PlatformProfile.h"
#include "core/install/ServiceDefinition.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: corvane-polkit-rule OUTPUT\n", stderr);
        return 2;
    }
    const PlatformProfile profile = PlatformProfile::forLinux();
    const QString output = QFile::decodeName(argv[1]);
    // Under another name a rule installed by the app would not replace the packaged one's copy.
    const QString name = QFileInfo(profile.polkitRulePath).fileName();
    if (QFileInfo(output).fileName() != name) {
        std::fprintf(stderr, "corvane-polkit-rule: the rule is named %s\n", qPrintable(name));
        return 1;
    }
    const QByteArray rule = ServiceDefinition::polkitRule(profile).toUtf8();
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rule) != rule.size() ||
        !file.flush()) {
        std::fprintf(stderr, "corvane-polkit-rule: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
