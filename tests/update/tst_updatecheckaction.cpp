#include "ManifestServer.h"
#include "ui/PanelActions.h"
#include "ui/UpdateDialogSeam.h"
#include "update/UpdateService.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// "Check for Updates..." as the panel, the native menu and a host's menu events run it: one
// check and one dialog at a time.
class TestUpdateCheckAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void burstGivesOneCheckAndOneDialog();
    void triggerWhileTheDialogIsUpRaisesIt();

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ManifestServer> m_server;
    std::unique_ptr<UpdateService> m_service;
    std::unique_ptr<PanelActions> m_actions;
    std::unique_ptr<UpdateDialogSeam> m_seam;
};

void TestUpdateCheckAction::init()
{
    QCoreApplication::setApplicationVersion(u"1.9.9"_s);
    m_network = std::make_unique<QNetworkAccessManager>();
    // A proxy from the environment must not come between the test and its own server.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_server = std::make_unique<ManifestServer>();
    QVERIFY(m_server->isListening());
    m_server->respond(u"/api/public/version"_s, {200, R"({"current":"2.0.0"})", {}, false});
    m_service =
        std::make_unique<UpdateService>(m_network.get(), m_server->url(u"/api/public/version"_s));
    m_actions = std::make_unique<PanelActions>(nullptr);
    m_actions->setUpdateService(m_service.get());
    m_seam = std::make_unique<UpdateDialogSeam>();
}

void TestUpdateCheckAction::cleanup()
{
    m_seam.reset();
    m_actions.reset();
    m_service.reset();
    m_server.reset();
    m_network.reset();
}

void TestUpdateCheckAction::burstGivesOneCheckAndOneDialog()
{
    // As a host's burst of menu events arrives: all before the first check answers.
    for (int i = 0; i < 2000; ++i)
        m_actions->checkForUpdates();
    QTRY_COMPARE(m_seam->shownBoxes().size(), 1);
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_seam->shownBoxes().first().informativeText,
             u"Version 2.0.0 is available. You have 1.9.9."_s);
    // Nothing was up to bring forward while the check ran.
    QCOMPARE(m_seam->raiseCount(), 0);

    // Once the dialog is dismissed, the next trigger is a check of its own.
    m_actions->checkForUpdates();
    QTRY_COMPARE(m_seam->shownBoxes().size(), 2);
    QCOMPARE(m_server->requests().size(), 2);
}

void TestUpdateCheckAction::triggerWhileTheDialogIsUpRaisesIt()
{
    int triggers = 0;
    m_seam->whileShown([&] {
        // The dialog's modal loop delivers clicks of the panel and the menus meanwhile.
        for (; triggers < 3; ++triggers)
            m_actions->checkForUpdates();
    });
    m_actions->checkForUpdates();
    QTRY_COMPARE(m_seam->shownBoxes().size(), 1);
    QCOMPARE(m_seam->raiseCount(), 3);
    QCOMPARE(m_server->requests().size(), 1);
}

QTEST_MAIN(TestUpdateCheckAction)
#include "tst_updatecheckaction.moc"
