/*
 * Shows the update dialog for fixed check results and checks the box it builds and what each
 * answer to it does. Every show runs while a seam object is active: the seam takes a click or key
 * queued beforehand, then reports the shown box, the button pressed and the URLs opened. Each test
 * function and data row gets a seam of its own.
 */
#include "UpdateResultPrinting.h"
#include "ui/UpdateDialog.h"
#include "ui/UpdateDialogSeam.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QUrl downloadPage(u"https://corvane.example/download/client/linux"_s);
// Held as the variant rather than as the alternative inside it, because a value streamed into a
// data row must have exactly the column's type.
const UpdateCheckResult outdated = UpdateCheck::Outdated{u"1.4.0"_s, u"1.5.0"_s};
const UpdateCheckResult upToDate = UpdateCheck::UpToDate{u"1.4.0"_s};
const UpdateCheckResult failed = UpdateCheck::Error{u"Malformed manifest"_s};
} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void box_data();
    void box();
    void answers_data();
    void answers();
    void seamEndsWithItsScope();

private:
    std::unique_ptr<UpdateDialogSeam> m_seam;
};

// QtTest calls this before each test function and again before each data row, so one row's boxes
// do not count in the next.
void TestUpdateDialog::init()
{
    m_seam = std::make_unique<UpdateDialogSeam>();
}

void TestUpdateDialog::cleanup()
{
    m_seam.reset();
}

void TestUpdateDialog::box_data()
{
    QTest::addColumn<UpdateCheckResult>("result");
    QTest::addColumn<QString>("informativeText");
    // The first button listed is also the expected default: Download when there is an update,
    // Close otherwise.
    QTest::addColumn<QStringList>("buttons");
    // Empty where the box reports no escape button of its own. Escape still closes such a box,
    // since QMessageBox falls back on a lone button.
    QTest::addColumn<QString>("escapeButton");

    const QStringList close{u"Close"_s};
    QTest::addRow("up to date") << upToDate
                                << u"Version 1.4.0. Your Corvane Network is up to date."_s << close
                                << QString();
    QTest::addRow("outdated") << outdated << u"Version 1.5.0 is available. You have 1.4.0."_s
                              << QStringList{u"Download"_s, u"Cancel"_s} << u"Cancel"_s;
    QTest::addRow("versions verbatim")
        << UpdateCheckResult(UpdateCheck::Outdated{u"0.0.0"_s, u"<a href=\"file:///\">2.0</a>"_s})
        << u"Version <a href=\"file:///\">2.0</a> is available. You have 0.0.0."_s
        << QStringList{u"Download"_s, u"Cancel"_s} << u"Cancel"_s;
    QTest::addRow("error") << failed << u"Couldn't check for updates: Malformed manifest"_s << close
                           << QString();
    QTest::addRow("server error") << UpdateCheckResult(
                                         UpdateCheck::Error{u"Server returned HTTP 404"_s})
                                  << u"Couldn't check for updates: Server returned HTTP 404"_s
                                  << close << QString();
}

void TestUpdateDialog::box()
{
    QFETCH(UpdateCheckResult, result);
    QFETCH(QString, informativeText);
    QFETCH(QStringList, buttons);
    QFETCH(QString, escapeButton);

    UpdateDialog::show(result, downloadPage);

    // A failed QCOMPARE leaves the function, so front() below is not reached with an empty list.
    QCOMPARE(m_seam->shownBoxes().size(), 1);
    const UpdateDialogSeam::ShownBox& shown = m_seam->shownBoxes().front();
    QCOMPARE(shown.icon, QMessageBox::Information);
    QCOMPARE(shown.modality, Qt::ApplicationModal);
    QCOMPARE(shown.text, u"Software Update"_s);
    QCOMPARE(shown.informativeText, informativeText);
    // Texts from the server are never read as markup.
    QCOMPARE(shown.informativeTextFormat, Qt::PlainText);
    QCOMPARE(shown.buttons, buttons);
    QCOMPARE(shown.defaultButton, buttons.front());
    QCOMPARE(shown.escapeButton, escapeButton);
}

void TestUpdateDialog::answers_data()
{
    QTest::addColumn<UpdateCheckResult>("result");
    QTest::addColumn<QString>("click");
    // Each row uses either click or key: a key of 0 means that the button named in click is
    // pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("opens");

    QTest::addRow("Download") << outdated << u"Download"_s << 0 << u"Download"_s << true;
    QTest::addRow("Return is Download")
        << outdated << QString() << int(Qt::Key_Return) << u"Download"_s << true;
    QTest::addRow("Cancel") << outdated << u"Cancel"_s << 0 << u"Cancel"_s << false;
    QTest::addRow("Escape is Cancel")
        << outdated << QString() << int(Qt::Key_Escape) << u"Cancel"_s << false;
    QTest::addRow("Close when up to date") << upToDate << u"Close"_s << 0 << u"Close"_s << false;
    QTest::addRow("Return when up to date")
        << upToDate << QString() << int(Qt::Key_Return) << u"Close"_s << false;
    QTest::addRow("Escape after an error")
        << failed << QString() << int(Qt::Key_Escape) << u"Close"_s << false;
}

void TestUpdateDialog::answers()
{
    QFETCH(UpdateCheckResult, result);
    QFETCH(QString, click);
    QFETCH(int, key);
    QFETCH(QString, pressed);
    QFETCH(bool, opens);

    // The answer has to be queued before show, because the box has already been answered by the
    // time show returns.
    if (key)
        m_seam->pressNext(Qt::Key(key));
    else
        m_seam->clickNext(click);
    UpdateDialog::show(result, downloadPage);

    QCOMPARE(m_seam->shownBoxes().size(), 1);
    QCOMPARE(m_seam->shownBoxes().front().clickedButton, pressed);
    QCOMPARE(m_seam->openedURLs(), opens ? QList<QUrl>{downloadPage} : QList<QUrl>{});
}

// Seams nest: the inner one takes over while it lives, then the outer one is active again with no
// trace of the inner one's box or URL.
void TestUpdateDialog::seamEndsWithItsScope()
{
    QCOMPARE(UpdateDialogSeam::active(), m_seam.get());
    {
        UpdateDialogSeam inner;
        QCOMPARE(UpdateDialogSeam::active(), &inner);
        inner.clickNext(u"Download"_s);
        UpdateDialog::show(outdated, downloadPage);
        QCOMPARE(inner.openedURLs().size(), 1);
    }
    QCOMPARE(UpdateDialogSeam::active(), m_seam.get());
    QVERIFY(m_seam->shownBoxes().isEmpty());
    QVERIFY(m_seam->openedURLs().isEmpty());
    // The cleanup slot resets the pointer once more, which does nothing when it is already empty.
    m_seam.reset();
    QCOMPARE(UpdateDialogSeam::active(), nullptr);
}

// Message boxes are widgets, so this needs the full application object and not the guiless one.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
