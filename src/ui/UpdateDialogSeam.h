#pragma once

#include <QKeySequence>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <variant>

// While one exists, UpdateDialog::show() answers its box from here instead of waiting for a
// person (no modal loop runs) and records the URLs it would open instead of starting a
// browser. Scope one to a test; destroying it restores the real behaviour. Main thread only.
class UpdateDialogSeam
{
public:
    // What a box looked like and how it was answered.
    struct ShownBox
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::WindowModality modality = Qt::NonModal;
        QString text;
        QString informativeText;
        // How the label that shows informativeText reads it.
        Qt::TextFormat informativeTextFormat = Qt::AutoText;
        QStringList buttons; // in the order added
        QString defaultButton;
        QString escapeButton;
        QString clickedButton; // empty when the answer pressed none
    };

    UpdateDialogSeam();
    ~UpdateDialogSeam();
    UpdateDialogSeam(const UpdateDialogSeam&) = delete;
    UpdateDialogSeam& operator=(const UpdateDialogSeam&) = delete;

    // Answers for the next boxes, in order: a click on the button of that title, or a key
    // pressed on the box. A box with no answer queued gets Escape.
    void clickNext(const QString& buttonTitle) { m_answers.append(buttonTitle); }
    void pressNext(Qt::Key key) { m_answers.append(key); }
    // Runs while each box is up, before its answer: what a person could do meanwhile.
    void whileShown(std::function<void()> action) { m_whileShown = std::move(action); }

    const QList<ShownBox>& shownBoxes() const { return m_shown; }
    const QList<QUrl>& openedURLs() const { return m_opened; }
    // How often a box that was up was brought to the front (UpdateDialog::raiseShown()).
    int raiseCount() const { return m_raised; }

    // The seam in force, if any.
    static UpdateDialogSeam* active();

private:
    friend class UpdateDialog;
    using Answer = std::variant<QString, Qt::Key>;

    // Shows the box without a modal loop, applies the next answer, records and closes it.
    void answer(QMessageBox& box, const QStringList& buttonsInOrder);
    void open(const QUrl& url) { m_opened.append(url); }
    void raised(const QMessageBox&) { ++m_raised; }

    QList<Answer> m_answers;
    QList<ShownBox> m_shown;
    QList<QUrl> m_opened;
    std::function<void()> m_whileShown;
    int m_raised = 0;
    UpdateDialogSeam* m_previous;
};
