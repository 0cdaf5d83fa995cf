#include "DesktopDriver.h"
#include "Walkthrough.h"

#include <QTest>

#include <memory>

// The app on one desktop, built once per desktop with its driver (CORVANE_DESKTOP names it,
// CORVANE_DESKTOP_STYLES its rows): the walkthrough every desktop takes, in each style, each
// on its own display, bus and home. Screenshots of each step and the figures go to
// artifacts/<desktop>-<style>/.
class TestDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void walkthrough_data();
    void walkthrough();

private:
    std::unique_ptr<DesktopDriver> m_driver;
    std::unique_ptr<Walkthrough> m_walk;
};

void TestDesktop::cleanup()
{
    if (QTest::currentTestFailed() && m_walk)
        m_walk->reportFailure();
    m_walk.reset();
    m_driver.reset();
}

void TestDesktop::walkthrough_data()
{
    QTest::addColumn<QString>("style");
    for (const QString& style : QStringLiteral(CORVANE_DESKTOP_STYLES).split(u','))
        QTest::newRow(qPrintable(style)) << style;
}

void TestDesktop::walkthrough()
{
    QFETCH(QString, style);
    m_driver = makeDesktopDriver(style);
    QVERIFY(m_driver);
    if (const QString why = m_driver->whyNot(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_walk = std::make_unique<Walkthrough>(*m_driver, QStringLiteral(CORVANE_E2E_ARTIFACTS) + u'/' +
                                                          QStringLiteral(CORVANE_DESKTOP) + u'-' +
                                                          style);
    const QString failed = m_driver->start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_walk->run();
}

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
