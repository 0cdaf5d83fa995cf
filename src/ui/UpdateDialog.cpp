#include "ui/UpdateDialog.h"

#include "ui/PlainText.h"
#include "ui/TextStyles.h"
#include "ui/UpdateDialogSeam.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
// The box show() runs, while it runs.
QMessageBox* shownBox = nullptr;
} // namespace

void UpdateDialog::show(const UpdateCheckResult& result, const QUrl& downloadPageURL)
{
    QMessageBox box;
    // One style for every outcome, errors included.
    box.setIcon(QMessageBox::Information);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(tr("Software Update"));

    QStringList titles;
    auto addButton = [&](const QString& title, QMessageBox::ButtonRole role) {
        titles.append(title);
        return box.addButton(title, role);
    };
    // The versions and error texts come from the server: shown as typed, never as rich text,
    // and kept from reordering the sentence around them.
    const auto outside = PlainText::isolated;
    QString informative;
    QPushButton* download = nullptr;
    if (const auto* outdated = std::get_if<UpdateCheck::Outdated>(&result)) {
        informative = tr("Version %1 is available. You have %2.")
                          .arg(outside(outdated->available), outside(outdated->installed));
        download = addButton(tr("Download"), QMessageBox::AcceptRole);
        box.setDefaultButton(download);
        box.setEscapeButton(addButton(tr("Cancel"), QMessageBox::RejectRole));
    } else {
        if (const auto* upToDate = std::get_if<UpdateCheck::UpToDate>(&result))
            informative = tr("Version %1. Your Corvane Network is up to date.")
                              .arg(outside(upToDate->installed));
        else
            informative = tr("Couldn't check for updates: %1")
                              .arg(outside(std::get<UpdateCheck::Error>(result).message));
        box.setDefaultButton(addButton(tr("Close"), QMessageBox::AcceptRole));
    }

    // Qt's informative label guesses the format and opens links: it is made with a text of
    // ours and switched to plain text before the server's text reaches it.
    box.setInformativeText(u"-"_s);
    if (auto* label = box.findChild<QLabel*>(u"qt_msgbox_informativelabel"_s)) {
        PlainText::setText(label, informative);
        // Qt sizes the box to its short first line and wraps the rest into a narrow column.
        label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 44);
    } else {
        box.setInformativeText(PlainText::toolTip(informative));
    }
    if (auto* label = box.findChild<QLabel*>(u"qt_msgbox_label"_s))
        label->setFont(TextStyles::font(label->font(), TextStyles::Style::Headline, QFont::Bold));

    UpdateDialogSeam* seam = UpdateDialogSeam::active();
    QMessageBox* const outer = std::exchange(shownBox, &box);
    if (seam)
        seam->answer(box, titles);
    else
        box.exec();
    shownBox = outer;

    if (!download || box.clickedButton() != download)
        return;
    if (seam)
        seam->open(downloadPageURL);
    else
        QDesktopServices::openUrl(downloadPageURL);
}

bool UpdateDialog::raiseShown()
{
    if (!shownBox)
        return false;
    if (UpdateDialogSeam* seam = UpdateDialogSeam::active())
        seam->raised(*shownBox);
    shownBox->raise();
    shownBox->activateWindow();
    return true;
}
