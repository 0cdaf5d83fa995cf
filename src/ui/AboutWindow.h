#pragma once

#include <QPointer>
#include <QString>

class QMessageBox;

// "About Corvane Network": the app's version, the website (a link that opens it), the licence
// and the Qt version, in one box that stays until closed. Opening it again raises the one already
// open. Main thread.
class AboutWindow
{
public:
    // The box, new or the one already open.
    static QMessageBox* show(const QString& websiteAddress);
    // The sentence under the title, as plain text (for the box and for tests).
    static QString details(const QString& websiteAddress);

    AboutWindow() = delete;

private:
    // The same as rich text, with the website as a link.
    static QString linkedDetails(const QString& websiteAddress);
    static QPointer<QMessageBox> s_open;
};
