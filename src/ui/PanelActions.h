#pragma once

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

    // The product website; a build setting by default.
    void setWebsiteAddress(const QString& address) { m_websiteAddress = address; }
    static QString defaultWebsiteAddress();
    // What "Check for Updates..." asks; without one it does nothing. Must outlive this.
    void setUpdateService(const UpdateService* service) { m_updateService = service; }

    void switchProfile(const QString& id);
    void removeProfile(const QString& id);
    void disconnectNetwork();
    void showAuthKeyWindow();
    // forceProfiles false: the profile list is re-read only when its own interval has run out.
    void refresh();
    // No progress is shown and nothing is disabled: each call is its own check and dialog.
    void checkForUpdates();
    void openWebsite();
    // This device's address onto the clipboard.
    void copyAddress();
    void quit();

private:
    DaemonManager* m_daemon;
    const UpdateService* m_updateService = nullptr;
    QString m_websiteAddress;
};
