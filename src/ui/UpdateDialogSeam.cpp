/*
 * Plays the user's part for a message box: shows it, gives it one prepared answer, records what it
 * displayed and which button was clicked, and hides it. Answers are used up in order, one per box.
 * Instances form a stack through m_previous, so they must be destroyed in reverse order of
 * creation.
 */
#include "ui/UpdateDialogSeam.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {
UpdateDialogSeam* activeSeam = nullptr;

QString title(const QAbstractButton* button)
{
    return button ? button->text() : QString();
}
} // namespace

UpdateDialogSeam::UpdateDialogSeam() : m_previous(activeSeam)
{
    activeSeam = this;
}

UpdateDialogSeam::~UpdateDialogSeam()
{
    activeSeam = m_previous;
}

UpdateDialogSeam* UpdateDialogSeam::active()
{
    return activeSeam;
}

void UpdateDialogSeam::answer(QMessageBox& box, const QStringList& buttonsInOrder)
{
    // Shown, so the box settles its default and escape buttons as it does for a person.
    box.show();
    if (m_whileShown)
        m_whileShown();
    // With no answer left the box is dismissed with Escape.
    const Answer next = m_answers.isEmpty() ? Answer(Qt::Key_Escape) : m_answers.takeFirst();
    if (const auto* key = std::get_if<Qt::Key>(&next)) {
        QKeyEvent press(QEvent::KeyPress, *key, Qt::NoModifier);
        // Delivered synchronously, so the click it causes is known when the box is recorded below.
        QCoreApplication::sendEvent(&box, &press);
    } else {
        const QList<QAbstractButton*> buttons = box.buttons();
        // The button's whole text has to match; without a match nothing is clicked and a warning
        // is logged.
        const auto it = std::find_if(buttons.begin(), buttons.end(), [&](QAbstractButton* b) {
            return b->text() == std::get<QString>(next);
        });
        if (it != buttons.end())
            (*it)->click();
        else
            qWarning("UpdateDialogSeam: the box has no button %s",
                     qPrintable(std::get<QString>(next)));
    }

    ShownBox shown;
    shown.icon = box.icon();
    shown.modality = box.windowModality();
    shown.text = box.text();
    shown.informativeText = box.informativeText();
    // The informative label is recognised by its text, to record the format it is really shown in.
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    for (const QLabel* label : labels)
        if (label->text() == shown.informativeText)
            shown.informativeTextFormat = label->textFormat();
    shown.buttons = buttonsInOrder;
    shown.defaultButton = title(box.defaultButton());
    shown.escapeButton = title(box.escapeButton());
    // Empty when no button was clicked, since title() maps null to an empty string.
    shown.clickedButton = title(box.clickedButton());
    m_shown.append(shown);
    box.hide();
}
