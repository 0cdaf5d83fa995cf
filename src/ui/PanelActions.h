#pragma once

#include "models/PanelCommands.h"

#include <QObject>
#include <QString>

class DaemonManager;
class UpdateService;

// What the panel's command lines do, shared with the tray's native menu so that a command does
// the same from either. Main thread.
class PanelActions : public QObject
{
    Q_OBJECT
public:
    explicit PanelActions(DaemonManager* daemon, QObject* parent = nullptr);

    // The product website: a build setting by default; only tests set another (a malformed
    // one, none) to see what the website line then does.
    void setWebsiteAddress(const QString& address) { m_websiteAddress = address; }
    static QString defaultWebsiteAddress();
    // What "Check for Updates..." asks; without one it does nothing. Must outlive this.
    void setUpdateService(const UpdateService* service) { m_updateService = service; }

    // What a command of the table runs; a picker's runs switch to the profile chosen.
    void run(PanelCommands::Id command, const QString& profileId = {});

    void switchProfile(const QString& id);
    void removeProfile(const QString& id);
    void disconnectNetwork();
    void showAuthKeyWindow();
    // The profile list is read along only when it is due (none known yet, or the last one old).
    void refresh();
    // One check at a time: a call while one runs does nothing, and while its dialog is up
    // brings that dialog to the front, wherever the call comes from (the panel, the native menu,
    // a host's burst of menu events).
    void checkForUpdates();
    void openWebsite();
    // This device's address onto the clipboard.
    void copyAddress();
    void quit();

private:
    DaemonManager* m_daemon;
    const UpdateService* m_updateService = nullptr;
    QString m_websiteAddress;
    // From the start of a check until its dialog is dismissed.
    bool m_checkingForUpdates = false;
};
