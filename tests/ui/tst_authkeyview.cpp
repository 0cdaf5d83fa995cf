/*
 * Tests the login form from typed text to the client's command line and back to what the form
 * shows. Qt Test calls init() and cleanup() around each test; in between, a test sets the fake
 * client's answers, calls startController(), opens a form and waits for recorded client runs or
 * widget states. After a login the form checks the status up to six times, and many tests count
 * those runs. One test uses a daemon process with its own client instead of the fake one. The
 * controller must be idle before the client and sandbox under it are removed.
 */
#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "ui/AuthKeyView.h"
#include "ui/AuthKeyWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray needsLogin = R"({"BackendState":"NeedsLogin"})";
const QByteArray connected =
    R"({"BackendState":"Running","Self":{"HostName":"box","MeshIPs":["100.64.0.7"],"Online":true}})";
const QByteArray twoProfiles = "ID  Network  Account\n"
                               "a1  net1     user1*\n"
                               "a2  net2     user2\n";
// Short, so that six checks finish quickly: the first comes without a wait, which leaves five
// waits, or one second, plus the client runs. The timing checks below are computed from this
// value, so it can be changed here alone.
constexpr auto retryDelay = 200ms;

// The controls of one form, found by their object names.
struct Form
{
    // findChild() gives null for a missing name, which complete() reports. The view owns the
    // controls, so a Form must not be used once its view is gone.
    explicit Form(QWidget* view)
        : deviceName(view->findChild<QLineEdit*>(u"deviceName"_s)),
          authKey(view->findChild<QLineEdit*>(u"authKey"_s)),
          error(view->findChild<QLabel*>(u"error"_s)),
          cancel(view->findChild<QPushButton*>(u"cancel"_s)),
          connect(view->findChild<QPushButton*>(u"connect"_s))
    {}
    bool complete() const { return deviceName && authKey && error && cancel && connect; }
    // The red line as the user sees it: empty when it is hidden.
    QString shownError() const
    {
        // isVisibleTo() asks whether the label would show if its window did, so the answer does
        // not depend on the window being on screen.
        return error->isVisibleTo(error->window()) ? error->text() : QString();
    }

    QLineEdit* deviceName;
    QLineEdit* authKey;
    QLabel* error;
    QPushButton* cancel;
    QPushButton* connect;
};

// Hidden forms are left out, so a window that has been closed but not yet deleted does not count
// as open.
QList<AuthKeyView*> openWindows()
{
    QList<AuthKeyView*> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<AuthKeyView*>(widget); view && view->isVisible())
            result.append(view);
    }
    return result;
}

} // namespace

// The login form and its window, on a controller driven by a recording fake client.
class TestAuthKeyView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these two around each test function, and around each data row of
    // loginGetsTheSanitizedName().
    void init();
    void cleanup();

    void formControls();
    void connectNeedsOnlyAnAuthKey();
    void loginGetsTheSanitizedName_data();
    void loginGetsTheSanitizedName();
    void returnConnectsAndEscapeCancels();
    void clickClearsAnOldError();
    void connectedLoginClosesAtTheFirstCheck();
    void unconnectedLoginStopsAfterSixChecks();
    void rejectedKeyKeepsItsText();
    void cancelDoesNotStopTheLogin();
    void showReplacesTheWindow();
    void missingClientSaysWhatToInstall();

private:
    void startController(const QString& applicationDir = {});
    AuthKeyView::Options options() const;
    // A form with its onClose counting into m_closes.
    AuthKeyView* makeView();
    // The status runs from the last login run on.
    QList<FakeClient::Call> statusRunsAfterLogin() const;

    // The client is built on the sandbox and the controller runs the client, so cleanup() lets
    // them go from the last to the first.
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    // Handed over in startController(); a test that changes it has to do so earlier.
    DaemonEnvironment m_env;
    std::shared_ptr<DaemonManager> m_manager;
    std::unique_ptr<AuthKeyView> m_view;
    // Shared: a check may call onClose after the test that made the form has ended.
    std::shared_ptr<int> m_closes;
};

// Creates no controller, so that a test can still change the client's answers and delays, which
// the controller reads as it starts. The defaults are a logged-out daemon, two profiles and a
// computer name for the form to suggest.
void TestAuthKeyView::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, needsLogin);
    m_client->setOutput(u"list"_s, twoProfiles);
    m_env = m_sandbox->environment();
    m_env.timings.pollInterval = 3600s; // only the form's refreshes
    m_env.timings.serviceSettleTime = 100ms;
    m_closes = std::make_shared<int>(0);
    QFile info(m_sandbox->root() + u"/machine-info"_s);
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write("PRETTY_HOSTNAME=\"Jo's Laptop\"\n");
}

// May run twice for one test: rejectedKeyKeepsItsText() calls it early, and Qt Test calls it
// again. The second time the pointers are already null, which counts as idle, and the resets do
// nothing.
void TestAuthKeyView::cleanup()
{
    m_view.reset();
    // Deletes the forms opened through AuthKeyWindow. m_view has to be gone by now, or its form
    // would be in this list and be deleted twice.
    qDeleteAll(openWindows());
    // Let go between refreshes, so that no client run outlives the fixture.
    const bool idle =
        !m_manager ||
        QTest::qWaitFor(
            [&] { return !DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing(); },
            10000);
    m_manager.reset();
    m_client.reset();
    m_sandbox.reset();
    // Checked last, because a failing QVERIFY2 returns at once and would leave the controller and
    // the sandbox in place for the next test.
    QVERIFY2(idle, "a refresh was still in flight");
}

// Without a folder the sandbox's fake client is used. With one, the client is looked for there
// under the real hardware name. Clearing the calls afterwards drops the start-up runs, so the
// tests see only what the form caused.
void TestAuthKeyView::startController(const QString& applicationDir)
{
    if (!applicationDir.isEmpty()) {
        m_env.applicationDir = applicationDir;
        m_env.machineName = DaemonEnvironment::machineHardwareName();
    }
    m_manager = DaemonManager::create(m_env);
    QVERIFY(ControllerWait::settled(*m_manager));
    m_client->clearCalls();
}

AuthKeyView::Options TestAuthKeyView::options() const
{
    AuthKeyView::Options result;
    result.retryDelay = retryDelay;
    result.machineInfoFile = m_sandbox->root() + u"/machine-info"_s;
    return result;
}

AuthKeyView* TestAuthKeyView::makeView()
{
    // The lambda holds its own reference to the counter, so a late call never writes to freed
    // memory.
    m_view = std::make_unique<AuthKeyView>(
        m_manager.get(), [closes = m_closes] { ++*closes; }, options());
    m_view->show();
    return m_view.get();
}

// Each login starts the list afresh: the runs status, login, status, status give two entries, and
// a further login would empty it again. Other kinds, such as list, are passed over.
QList<FakeClient::Call> TestAuthKeyView::statusRunsAfterLogin() const
{
    const QList<FakeClient::Call> calls = m_client->calls();
    QList<FakeClient::Call> result;
    bool afterLogin = false;
    for (const FakeClient::Call& call : calls) {
        if (call.kind() == u"login"_s) {
            afterLogin = true;
            result.clear();
        } else if (afterLogin && call.kind() == u"status"_s) {
            result.append(call);
        }
    }
    return result;
}

void TestAuthKeyView::formControls()
{
    startController();
    const Form form(makeView());
    QVERIFY(form.complete());
    QCOMPARE(m_view->size(), QSize(400, 340));
    QCOMPARE(m_view->minimumSize(), m_view->maximumSize());
    QCOMPARE(form.deviceName->text(), u"jo-s-laptop"_s);
    QCOMPARE(form.deviceName->placeholderText(), u"my-device"_s);
    QVERIFY(form.authKey->text().isEmpty());
    QCOMPARE(form.authKey->placeholderText(), u"Paste your auth key here..."_s);
    QCOMPARE(form.authKey->echoMode(), QLineEdit::Password);
    QCOMPARE(form.shownError(), QString());
    QCOMPARE(form.connect->text(), u"Connect"_s);

    const QStringList texts = [&] {
        QStringList result;
        for (const QLabel* label : m_view->findChildren<QLabel*>())
            result.append(label->text());
        return result;
    }();
    for (const QString& text :
         {u"Connect to Corvane Network"_s,
          u"Enter the device name and auth key from your Corvane dashboard (Add Device)."_s,
          u"Device Name"_s, u"Auth Key"_s})
        QVERIFY2(texts.contains(text), qPrintable(text));

    for (QWidget* control :
         QList<QWidget*>{form.deviceName, form.authKey, form.error, form.cancel, form.connect})
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));

    // Follows the tab order by walking the focus chain and passing over widgets that do not take
    // focus by Tab, such as plain labels. The test reads the focus policy, so the Connect button
    // counts although it is disabled while the key is empty.
    QWidget* expected[] = {form.deviceName, form.authKey, form.cancel, form.connect};
    for (int i = 0; i + 1 < 4; ++i) {
        QWidget* next = expected[i]->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, expected[i + 1]);
    }
}

// The button follows the key field alone: a name without a key leaves it off, one character turns
// it on, clearing the name changes nothing, and Backspace turns it off again.
void TestAuthKeyView::connectNeedsOnlyAnAuthKey()
{
    startController();
    const Form form(makeView());
    form.deviceName->setText(u"named"_s);
    QVERIFY(!form.connect->isEnabled());
    QTest::keyClicks(form.authKey, u"k"_s);
    QVERIFY(form.connect->isEnabled());
    form.deviceName->clear();
    QVERIFY(form.connect->isEnabled());
    QTest::keyClick(form.authKey, Qt::Key_Backspace);
    QVERIFY(!form.connect->isEnabled());
}

void TestAuthKeyView::loginGetsTheSanitizedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("passed");
    QTest::addRow("spaces and capitals") << u"My Laptop"_s << u"my-laptop"_s;
    QTest::addRow("empty") << QString() << u"corvane-device"_s;
    QTest::addRow("development prefix") << u"Dev Box"_s << u"dev-box"_s;
}

void TestAuthKeyView::loginGetsTheSanitizedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, passed);
    // Half a second of login keeps the form in its connecting state while the text and the
    // disabled button are compared.
    m_client->setDelay(u"login"_s, 0.5);
    startController();
    const Form form(makeView());
    form.deviceName->setText(typed);
    // The key goes on exactly as typed.
    form.authKey->setText(u" key with spaces "_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QCOMPARE(form.connect->text(), u"Connecting..."_s);
    QVERIFY(!form.connect->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(m_client->kinds().contains(u"login"_s), 10000);
    // kinds() and calls() are used as parallel lists, so the position of "login" in one finds its
    // arguments in the other. The first two arguments are skipped in the comparison.
    const FakeClient::Call login = m_client->calls().at(m_client->kinds().indexOf(u"login"_s));
    QCOMPARE(login.arguments.mid(2),
             (QStringList{u"--authkey"_s, u" key with spaces "_s, u"--hostname"_s, passed}));
    QCOMPARE(form.deviceName->text(), typed);
    QTRY_COMPARE_WITH_TIMEOUT(form.connect->text(), u"Connect"_s, 10000);
    QVERIFY(form.connect->isEnabled());
}

// Return acts like the Connect button from either field, and the label changes within the key
// event itself, before the client has run. Escape closes through onClose even while the attempt
// goes on.
void TestAuthKeyView::returnConnectsAndEscapeCancels()
{
    startController();
    const Form form(makeView());
    // No key: Return does nothing.
    QTest::keyClick(form.deviceName, Qt::Key_Return);
    QCOMPARE(form.connect->text(), u"Connect"_s);

    QTest::keyClicks(form.authKey, u"key"_s);
    QTest::keyClick(form.authKey, Qt::Key_Return);
    QCOMPARE(form.connect->text(), u"Connecting..."_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->kinds().contains(u"login"_s), 10000);

    // The daemon still reports NeedsLogin, so no check has closed the form and the next count
    // comes from Escape alone.
    QCOMPARE(*m_closes, 0);
    QTest::keyClick(form.deviceName, Qt::Key_Escape);
    QCOMPARE(*m_closes, 1);
}

void TestAuthKeyView::clickClearsAnOldError()
{
    m_client->setOutput(u"login"_s, "error: first failure\n");
    startController();
    const Form form(makeView());
    form.authKey->setText(u"key"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.shownError(), u"error: first failure\n"_s, 10000);
    // The error shows before the attempt's refresh has answered; until then a click is ignored.
    QTRY_VERIFY_WITH_TIMEOUT(form.connect->isEnabled(), 10000);

    m_client->setOutput(u"login"_s, "Success.\n");
    m_client->setDelay(u"login"_s, 0.5);
    m_client->clearCalls();
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QCOMPARE(form.shownError(), QString());
    QCOMPARE(m_manager->errorMessage(), std::nullopt);
    // The login has not run yet at this point, which shows that the click itself cleared the old
    // error and not the new answer.
    QVERIFY(!m_client->kinds().contains(u"login"_s));
    QTRY_COMPARE_WITH_TIMEOUT(form.connect->text(), u"Connect"_s, 10000);
    QCOMPARE(form.shownError(), QString());
}

void TestAuthKeyView::connectedLoginClosesAtTheFirstCheck()
{
    // The daemon reports a connection from the start, so the first check after the login already
    // succeeds.
    m_client->setOutput(u"status"_s, connected);
    startController();
    auto opts = options();
    opts.retryDelay = 60s; // a close that waited for it would never come in time
    m_view = std::make_unique<AuthKeyView>(
        m_manager.get(), [closes = m_closes] { ++*closes; }, opts);
    const Form form(m_view.get());
    form.authKey->setText(u"key"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(*m_closes, 1, 10000);
    // The login's own refresh, then the form's one check.
    QCOMPARE(statusRunsAfterLogin().size(), 2);
}

void TestAuthKeyView::unconnectedLoginStopsAfterSixChecks()
{
    startController();
    const Form form(makeView());
    form.authKey->setText(u"key"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    // Seven runs are the login's own refresh and the six checks that find the device still logged
    // out.
    QTRY_COMPARE_WITH_TIMEOUT(statusRunsAfterLogin().size(), 7, 15000);
    // Long enough for a seventh check to have started.
    QTest::qWait(4 * retryDelay.count());
    // Run 0 is the login's refresh and run 1 the first check, which does not wait, so the loop
    // starts with run 2. The times are in seconds: 0.9 * 200 / 1000 asks for a gap of at least
    // 0.18 s, a tenth less than the delay, to allow for timer tolerance.
    const QList<FakeClient::Call> runs = statusRunsAfterLogin();
    QCOMPARE(runs.size(), 7);
    // Each check waits the delay after the previous one has finished.
    for (int i = 2; i < runs.size(); ++i)
        QVERIFY2(runs.at(i).startedAt - runs.at(i - 1).endedAt >= 0.9 * retryDelay.count() / 1000,
                 qPrintable(u"check %1"_s.arg(i)));
    QCOMPARE(*m_closes, 0);
    QVERIFY(form.connect->isEnabled());
    QCOMPARE(form.connect->text(), u"Connect"_s);
    QCOMPARE(form.shownError(), QString());
}

void TestAuthKeyView::rejectedKeyKeepsItsText()
{
    // The simulator's daemon on the per-user socket; its client is found beside the tests.
    const QString bin = QStringLiteral(CORVANE_TEST_BIN);
    // Programs in the test folder carry the architecture in their names, so the same suffix picks
    // the daemon here and the client the controller is expected to find.
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(
        DaemonEnvironment::machineHardwareName());
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString socket = m_sandbox->home() + u"/.corvane/corvane.sock"_s;
    QVERIFY(QDir().mkpath(m_sandbox->home() + u"/.corvane"_s));
    daemon.start(bin + u"/corvane-daemon-"_s + suffix, {u"--socket="_s + socket});
    QVERIFY(daemon.waitForStarted());
    // The socket file shows that the daemon has got as far as creating it; a controller started
    // earlier could find nothing to connect to.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 10000);
    // The controller goes first, so that no client run outlives the daemon.
    auto stopDaemon = qScopeGuard([&] {
        // The guard also runs when a check fails and the test returns early, so the daemon is
        // stopped either way. It is killed only if it has not ended within ten seconds of being
        // asked.
        cleanup();
        daemon.terminate();
        if (!daemon.waitForFinished(10000))
            daemon.kill();
    });

    startController(bin);
    QCOMPARE(m_manager->cliPath(), bin + u"/corvane-"_s + suffix);
    const Form form(makeView());
    // Serves as a refresh counter here: the wait below takes each signal as one finished refresh.
    QSignalSpy refreshes(m_manager.get(), &DaemonManager::isConnectedChanged);
    form.authKey->setText(u"cvkey-00000000"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    // The login's refresh and the six checks, each of which clears the controller's message.
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.size() >= 7, 20000);
    QTest::qWait(4 * retryDelay.count());
    // The controller's message is gone by now, yet the form still shows the rejection, so the form
    // must keep the text itself.
    QCOMPARE(m_manager->errorMessage(), std::nullopt);
    QVERIFY2(form.shownError().contains(u"Response status 401"_s), qPrintable(form.shownError()));
    QVERIFY(form.connect->isEnabled());
    QCOMPARE(*m_closes, 0);

    // The next attempt starts without it.
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QCOMPARE(form.shownError(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(form.connect->isEnabled(), 20000);
}

void TestAuthKeyView::cancelDoesNotStopTheLogin()
{
    m_client->setOutput(u"status"_s, connected);
    m_client->setDelay(u"login"_s, 0.5);
    startController();
    // A form the slot does not hold: a login's close must leave it alone.
    AuthKeyView stray(m_manager.get(), {}, options());
    stray.show();

    AuthKeyWindow::show(m_manager.get(), options());
    QCOMPARE(openWindows().size(), 2);
    QPointer<AuthKeyView> window;
    for (AuthKeyView* view : openWindows()) {
        if (view != &stray)
            window = view;
    }
    QVERIFY(window);
    const Form form(window);
    form.authKey->setText(u"key"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    QTest::mouseClick(form.cancel, Qt::LeftButton);
    // QPointer turns null when the form is deleted, so this waits for the deletion and not merely
    // for the window to be hidden.
    QTRY_VERIFY(!window);

    // The login goes on, its checks run and find the device connected.
    QTRY_COMPARE_WITH_TIMEOUT(statusRunsAfterLogin().size(), 2, 10000);
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    QTest::qWait(2 * retryDelay.count());
    // One run is the login's refresh and one the check that found the device connected. After two
    // more delays, 400 ms, the count is the same, so success ended the checks although their form
    // was gone.
    QCOMPARE(statusRunsAfterLogin().size(), 2);
    QVERIFY(stray.isVisible());
    QCOMPARE(openWindows(), QList<AuthKeyView*>{&stray});
}

void TestAuthKeyView::showReplacesTheWindow()
{
    startController();
    AuthKeyWindow::show(m_manager.get(), options());
    QCOMPARE(openWindows().size(), 1);
    QPointer<AuthKeyView> first = openWindows().at(0);
    // Text in both fields tells the windows apart: the second one must come up with an empty key
    // and the suggested name, not with what was typed here.
    Form(first).authKey->setText(u"typed"_s);
    Form(first).deviceName->setText(u"edited"_s);

    AuthKeyWindow::show(m_manager.get(), options());
    QTRY_VERIFY(!first);
    QCOMPARE(openWindows().size(), 1);
    AuthKeyView* second = openWindows().at(0);
    const Form form(second);
    QVERIFY(form.authKey->text().isEmpty());
    QCOMPARE(form.deviceName->text(), u"jo-s-laptop"_s);
    QCOMPARE(form.connect->text(), u"Connect"_s);
    QCOMPARE(second->windowTitle(), u"Connect to Network"_s);
    QCOMPARE(second->size(), QSize(400, 340));
    const Qt::WindowFlags flags = second->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Up to two pixels off, both directions added together, is accepted, since centres of
    // even-sized areas are rounded.
    const QPoint centre = second->screen()->availableGeometry().center();
    QVERIFY2(
        (second->geometry().center() - centre).manhattanLength() <= 2,
        qPrintable(
            u"%1,%2"_s.arg(second->geometry().center().x()).arg(second->geometry().center().y())));

    // Closed from its title bar, the window goes away; the next show opens a fresh one.
    QPointer<AuthKeyView> closed = second;
    second->close();
    QTRY_VERIFY(!closed);
    AuthKeyWindow::show(m_manager.get(), options());
    QCOMPARE(openWindows().size(), 1);
}

// Nothing where the app looked for the client: the form says it is missing and what to install,
// not the path it tried (kept in the tooltip).
void TestAuthKeyView::missingClientSaysWhatToInstall()
{
    QTemporaryDir nothingHere;
    startController(nothingHere.path());
    QVERIFY(!QFile::exists(m_manager->cliPath()));
    const Form form(makeView());
    form.authKey->setText(u"cvkey-00000000"_s);
    QTest::mouseClick(form.connect, Qt::LeftButton);
    // The error may show before the attempt has ended, so the enabled button is awaited as well
    // before the text is compared.
    QTRY_VERIFY_WITH_TIMEOUT(!form.shownError().isEmpty() && form.connect->isEnabled(), 20000);
    QCOMPARE(form.shownError(), u"The Corvane client is missing. Install the Corvane daemon and "
                                u"its client from the download page."_s);
    // The controller keeps the raw message about the program it could not run; only the form
    // replaces it with advice, so both texts are checked.
    QVERIFY(m_manager->errorMessage().value_or(QString()).startsWith(u"error: cannot run "_s));
    QVERIFY(form.error->toolTip().contains(m_manager->cliPath()));
}

QTEST_MAIN(TestAuthKeyView)
#include "tst_authkeyview.moc"
