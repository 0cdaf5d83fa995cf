/*
 * Carries out the panel's commands: run() maps a command to one of the methods after it, which can
 * also be called directly. Network commands go on to the DaemonManager, which is held by a plain
 * pointer and has to outlive its use here. The update check is the only command that keeps state
 * between calls.
 */
#include "ui/PanelActions.h"

#include "core/DaemonManager.h"
#include "ui/AuthKeyWindow.h"
#include "ui/UpdateDialog.h"
#include "update/UpdateService.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#ifndef CORVANE_WEBSITE_URL
#define CORVANE_WEBSITE_URL "https://www.corvane.example"
#endif

PanelActions::PanelActions(DaemonManager* daemon, QObject* parent)
    : QObject(parent), m_daemon(daemon), m_websiteAddress(defaultWebsiteAddress())
{}

QString PanelActions::defaultWebsiteAddress()
{
    return QStringLiteral(CORVANE_WEBSITE_URL);
}

void PanelActions::run(PanelCommands::Id command, const QString& profileId)
{
    using PanelCommands::Id;
    switch (command) {
    case Id::SwitchNetwork:
    case Id::Connect:
        // Only these two commands use profileId; the others ignore it.
        switchProfile(profileId);
        break;
    case Id::Disconnect:
        disconnectNetwork();
        break;
    case Id::UseAuthKey:
        showAuthKeyWindow();
        break;
    case Id::Refresh:
        refresh();
        break;
    case Id::CheckForUpdates:
        checkForUpdates();
        break;
    case Id::Website:
        openWebsite();
        break;
    case Id::Quit:
        quit();
        break;
    }
}

void PanelActions::switchProfile(const QString& id)
{
    m_daemon->switchProfile(id);
}

void PanelActions::removeProfile(const QString& id)
{
    m_daemon->removeProfile(id);
}

void PanelActions::disconnectNetwork()
{
    m_daemon->disconnectNetwork();
}

void PanelActions::showAuthKeyWindow()
{
    AuthKeyWindow::show(m_daemon);
}

void PanelActions::refresh()
{
    m_daemon->refreshStatus(false);
}

void PanelActions::checkForUpdates()
{
    if (!m_updateService)
        return;
    if (m_checkingForUpdates) {
        UpdateDialog::raiseShown();
        return;
    }
    // Set before check() starts, so that a call made while it runs ends at the test above.
    m_checkingForUpdates = true;
    const QUrl downloadPage = m_updateService->downloadPageURL();
    m_updateService->check(this, [this, downloadPage](const UpdateCheckResult& result) {
        // The dialog's modal loop runs everything else, quitting included.
        const QPointer<PanelActions> self(this);
        UpdateDialog::show(result, downloadPage);
        // This object may have been destroyed while the dialog's loop ran, so the member is
        // written only if it still exists.
        if (self)
            m_checkingForUpdates = false;
    });
}

void PanelActions::openWebsite()
{
    const QUrl url(m_websiteAddress, QUrl::StrictMode);
    // A host name without a scheme parses as a valid relative path with no scheme and no host, so
    // isValid() alone would let it through.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

void PanelActions::copyAddress()
{
    // With no address the clipboard keeps what it holds.
    if (!m_daemon->ipAddress().isEmpty())
        QGuiApplication::clipboard()->setText(m_daemon->ipAddress());
}

void PanelActions::quit()
{
    QCoreApplication::quit();
}
