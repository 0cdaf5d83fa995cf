#pragma once

#include "app/SingleInstance.h"
#include "app/StateNotifier.h"
#include "core/DaemonEnvironment.h"
#include "tray/TrayShell.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DaemonManager;
class DesktopNotifications;
class PanelActions;
class DesktopColorScheme;
class QNetworkAccessManager;
class SchemePalette;
class AppSettings;
class UpdateService;

// The application: owns the one controller for the life of the process and the tray shell
// that shows the menu. A second launch hands over to the running one instead.
class CorvaneApp : public QObject
{
    Q_OBJECT
public:
    // Builds the menu view for the controller.
    using PanelFactory = std::function<QWidget*(DaemonManager*)>;

    struct Options
    {
        DaemonEnvironment environment;
        TrayShell::Timings trayTimings;
        // Lock and socket folder; empty means the user's runtime folder.
        QString instanceFolder;
        // Null: the main menu view, with the update check.
        PanelFactory panelFactory;
        // Null: the shell's own watcher.
        TrayHostWatcher* hostWatcher = nullptr;
        // How long a change must hold before the desktop is told.
        std::chrono::milliseconds notificationSettleWindow = NotificationRules::defaultSettleWindow;
        // The desktop's light or dark preference; null: the portal on the session bus.
        DesktopColorScheme* colorScheme = nullptr;
    };

    // Names and version, set before anything reads settings.
    static void setIdentity(const QString& version);

    explicit CorvaneApp(Options options, QObject* parent = nullptr);
    ~CorvaneApp() override;

    // Primary: creates the controller and the shell, then carries out the request when it is
    // the auth key window, and returns true. Secondary: hands the request (open the panel by
    // default) to the running app, emits handedOff and returns false.
    bool start(std::optional<SingleInstance::Request> request = std::nullopt);

    DaemonManager* daemon() const { return m_daemon.get(); }
    TrayShell* shell() const { return m_shell.get(); }
    // The switch for desktop notifications; null until started.
    StateNotifier* notifier() const { return m_notifier.get(); }

Q_SIGNALS:
    void handedOff(bool delivered);

private:
    void carryOut(SingleInstance::Request request);
    void startNotifier();
    void followColorScheme();

    // Members go in the reverse of this order: whatever observes the controller or runs the
    // update check (the settings, the notifier, the shell with its views and menu, the
    // tray menu's actions) before the controller, the update service and the HTTPS client.
    Options m_options;
    SingleInstance m_instance;
    std::unique_ptr<SchemePalette> m_schemePalette;
    // The app's one HTTPS client, for the update check.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<UpdateService> m_updateService;
    std::shared_ptr<DaemonManager> m_daemon;
    std::unique_ptr<DesktopColorScheme> m_ownColorScheme;
    // The tray menu's actions when the panel is not the main menu view (which has its own).
    std::unique_ptr<PanelActions> m_actions;
    std::unique_ptr<TrayShell> m_shell;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<StateNotifier> m_notifier;
    std::unique_ptr<AppSettings> m_settings;
};
