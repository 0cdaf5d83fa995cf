/*
 * Pins the fixed values of the macOS and Linux profiles and the way CORVANE_INSTALL_DIR overrides
 * the install folder. The first two tests build both profiles directly, so they give the same
 * result on either system; the last goes through DaemonEnvironment::system() and compares with the
 * profile of the system it runs on.
 */
#include "core/DaemonEnvironment.h"
#include "core/PlatformProfile.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPlatformProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void architectureSuffix_data();
    void architectureSuffix();
    void installationValues();
    void installFolderFromEnvironment_data();
    void installFolderFromEnvironment();
};

void TestPlatformProfile::architectureSuffix_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("suffix");

    QTest::addRow("mac arm64") << true << u"arm64"_s << u"darwin-arm64"_s;
    QTest::addRow("mac x86_64") << true << u"x86_64"_s << u"darwin-amd64"_s;
    // The match is exact and differs by platform: macOS takes only "arm64", Linux also "aarch64".
    // The other names here, the empty one included, fall back to amd64.
    QTest::addRow("mac aarch64 is not arm64") << true << u"aarch64"_s << u"darwin-amd64"_s;
    QTest::addRow("mac empty") << true << QString() << u"darwin-amd64"_s;
    QTest::addRow("mac case matters") << true << u"ARM64"_s << u"darwin-amd64"_s;
    QTest::addRow("linux aarch64") << false << u"aarch64"_s << u"linux-arm64"_s;
    QTest::addRow("linux arm64") << false << u"arm64"_s << u"linux-arm64"_s;
    QTest::addRow("linux x86_64") << false << u"x86_64"_s << u"linux-amd64"_s;
    QTest::addRow("linux armv7l") << false << u"armv7l"_s << u"linux-amd64"_s;
    QTest::addRow("linux empty") << false << QString() << u"linux-amd64"_s;
}

void TestPlatformProfile::architectureSuffix()
{
    QFETCH(bool, macOS);
    QFETCH(QString, machine);
    QFETCH(QString, suffix);
    const PlatformProfile profile =
        macOS ? PlatformProfile::forMacOS() : PlatformProfile::forLinux();
    QCOMPARE(profile.architectureSuffix(machine), suffix);
}

void TestPlatformProfile::installationValues()
{
    const PlatformProfile onMac = PlatformProfile::forMacOS();
    // Appended to the app folder, which is why it starts with a slash and then climbs out with
    // "..".
    QCOMPARE(onMac.packagedServiceDefinition, u"/../Resources/com.corvane.daemon.plist"_s);
    QCOMPARE(onMac.runDir, u"/var/run"_s);
    QVERIFY(onMac.polkitRulePath.isEmpty()); // launchd asks no polkit
    const PlatformProfile onLinux = PlatformProfile::forLinux();
    QCOMPARE(onLinux.installerToolPath, u"/usr/bin/pkexec"_s);
    QCOMPARE(onLinux.serviceDefinitionPath, u"/etc/systemd/system/corvane-daemon.service"_s);
    QCOMPARE(onLinux.packagedServiceDefinition, u"/../share/corvane/corvane-daemon.service"_s);
    QCOMPARE(onLinux.polkitRulePath, u"/etc/polkit-1/rules.d/50-corvane-daemon.rules"_s);
    QCOMPARE(onLinux.runDir, u"/var/run"_s);
}

void TestPlatformProfile::installFolderFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("expected");
    const QString platform = PlatformProfile::forThisSystem().installDir;
    // A null QByteArray means that the variable is not set at all, while the QByteArray("") of the
    // last row sets it to an empty text. Both must give the platform's folder.
    QTest::addRow("unset") << QByteArray() << platform;
    QTest::addRow("absolute") << QByteArray("/tmp/demo/install/")
                              << QStringLiteral("/tmp/demo/install");
    QTest::addRow("relative is ignored") << QByteArray("build/demo") << platform;
    QTest::addRow("empty is ignored") << QByteArray("") << platform;
}

void TestPlatformProfile::installFolderFromEnvironment()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, expected);
    // isNull() and not isEmpty(), which would treat the empty setting as unset and leave that row
    // testing nothing new.
    if (setting.isNull())
        qunsetenv("CORVANE_INSTALL_DIR");
    else
        qputenv("CORVANE_INSTALL_DIR", setting);
    const DaemonEnvironment env = DaemonEnvironment::system();
    // Cleared before the comparisons, because a failed QCOMPARE returns at once and would leave
    // the variable set for whatever runs next in this process.
    qunsetenv("CORVANE_INSTALL_DIR");
    QCOMPARE(env.profile.installDir, expected);
    // The installed service's state stays where the platform keeps it.
    QCOMPARE(env.profile.daemonStateFile, PlatformProfile::forThisSystem().daemonStateFile);
}

QTEST_APPLESS_MAIN(TestPlatformProfile)
#include "tst_platformprofile.moc"
