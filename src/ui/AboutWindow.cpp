/*
 * Shows the About box, one at a time. show() raises the box that s_open points to, or builds one
 * and stores it there; closing destroys the box, which empties s_open for a later call. The text
 * starts in details() as plain lines, which linkedDetails() turns into HTML for the box's
 * informative label.
 */
#include "ui/AboutWindow.h"

#include "core/ProductName.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>

QPointer<QMessageBox> AboutWindow::s_open;

// The website must keep a line of its own: linkedDetails() splits this text at the newlines and
// finds the address by comparing whole lines.
QString AboutWindow::details(const QString& websiteAddress)
{
    return QCoreApplication::translate("AboutWindow", "Version %1")
               .arg(QCoreApplication::applicationVersion()) +
           u'\n' + websiteAddress + u'\n' +
           QCoreApplication::translate("AboutWindow",
                                       "Proprietary software. All rights reserved.") +
           u'\n' + QCoreApplication::translate("AboutWindow", "Built with Qt %1").arg(qVersion());
}

QString AboutWindow::linkedDetails(const QString& websiteAddress)
{
    // The plain lines escaped, the website's a link to itself (opened in the browser).
    QStringList lines = details(websiteAddress).split(u'\n');
    for (QString& line : lines) {
        // Compared before escaping, which would turn "&" into "&amp;" and spoil the match; an
        // empty address leaves a blank line, not an empty link.
        const bool website = line == websiteAddress && !websiteAddress.isEmpty();
        line = line.toHtmlEscaped();
        if (website)
            line = QStringLiteral("<a href=\"%1\">%1</a>").arg(line);
    }
    return lines.join(QStringLiteral("<br>"));
}

QMessageBox* AboutWindow::show(const QString& websiteAddress)
{
    if (s_open) {
        s_open->raise();
        s_open->activateWindow();
        return s_open;
    }
    auto* box = new QMessageBox(QMessageBox::Information,
                                QCoreApplication::translate("AboutWindow", "About Corvane Network"),
                                productName, QMessageBox::Close);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon appIcon = QIcon::fromTheme(QStringLiteral("corvane-network"));
    if (!appIcon.isNull())
        box->setIconPixmap(appIcon.pixmap(64));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(linkedDetails(websiteAddress));
    // Our own texts, but kept plain like every other box; the details only for their link.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // setInformativeText() has to come first, since it creates this label. If the label were not
    // found under Qt's internal name, it would stay plain and show the link's tags as text.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::RichText);
        informative->setTextInteractionFlags(Qt::TextBrowserInteraction);
        informative->setOpenExternalLinks(true);
    }
    box->setWindowModality(Qt::NonModal);
    s_open = box;
    box->show();
    return box;
}
