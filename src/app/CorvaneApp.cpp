#include "app/CorvaneApp.h"

#include "app/AppSettings.h"
#include "app/AutostartEntry.h"
#include "core/DaemonManager.h"
#include "core/ProductName.h"
#include "platform/DesktopColorScheme.h"
#include "platform/DesktopNotifications.h"
#include "tray/TrayMenu.h"
#include "ui/AboutWindow.h"
#include "ui/AuthKeyWindow.h"
#include "ui/MenuBarView.h"
#include "ui/PanelActions.h"
#include "ui/SchemePalette.h"
#include "update/UpdateService.h"

#include <QApplication>
#include <QNetworkAccessManager>

void CorvaneApp::setIdentity(const QString& version)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(productName);
    QCoreApplication::setApplicationVersion(version);
    // No display name: the xcb platform appends a set one to every window title, and
    // applicationDisplayName() falls back to the name above for dialogs and the tray.
    // The command-line actions run without a window system.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.network"));
}

CorvaneApp::CorvaneApp(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_instance(m_options.instanceFolder)
{
    connect(&m_instance, &SingleInstance::handOffFinished, this, &CorvaneApp::handedOff);
}

// The members' order does it (see the header).
CorvaneApp::~CorvaneApp() = default;

bool CorvaneApp::start(std::optional<SingleInstance::Request> request)
{
    if (m_daemon) {
        if (request)
            carryOut(*request);
        return true;
    }
    if (m_instance.claim() == SingleInstance::Role::Secondary) {
        m_instance.askPrimary(request.value_or(SingleInstance::Request::OpenPanel));
        return false;
    }
    // A tray app lives on with no window open; it ends by its Quit command.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_daemon = DaemonManager::create(m_options.environment);
    MenuBarView* menu = nullptr;
    QWidget* panel = nullptr;
    PanelActions* actions = nullptr;
    if (m_options.panelFactory) {
        panel = m_options.panelFactory(m_daemon.get());
        m_actions = std::make_unique<PanelActions>(m_daemon.get());
        actions = m_actions.get();
    } else {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_updateService = std::make_unique<UpdateService>(m_network.get());
        panel = menu = new MenuBarView(m_daemon.get());
        menu->setUpdateService(m_updateService.get());
        actions = menu->actions();
    }
    // The tray's native menu runs the panel's own actions.
    auto* trayMenu = new TrayMenu(m_daemon.get(), actions);
    m_shell =
        std::make_unique<TrayShell>(panel, trayMenu, m_options.trayTimings, m_options.hostWatcher);
    if (menu) {
        connect(menu, &MenuBarView::closeRequested, m_shell->panel(), &PanelWindow::closePanel);
        connect(trayMenu, &TrayMenu::allDevicesRequested, menu, [shell = m_shell.get(), menu] {
            shell->openPanelFromMenu();
            // Once the panel stands where it opens: the popover goes beside its line.
            QMetaObject::invokeMethod(menu, &MenuBarView::openDevicesPopover, Qt::QueuedConnection);
        });
    }
    startNotifier();
    StateNotifier* notifier = m_notifier.get();
    m_settings = std::make_unique<AppSettings>(
        trayMenu, AutostartEntry(AutostartEntry::configHomeFromEnvironment()),
        QCoreApplication::applicationFilePath(),
        AppSettings::Notifications{
            [notifier] { return notifier->notificationsEnabled(); },
            [notifier](bool enabled) { notifier->setNotificationsEnabled(enabled); }});
    // Chosen in the tray's menu, with the panel closed: the answer comes as a notification,
    // whatever the switch for notifications of changes says.
    connect(m_settings.get(), &AppSettings::startAtLoginFailed, this,
            [notifications = m_notifications.get()](bool enabling, const QString& reason) {
                notifications->show({QStringLiteral("settings"),
                                     enabling ? tr("Start at Login could not be turned on")
                                              : tr("Start at Login could not be turned off"),
                                     reason,
                                     {}});
            });
    connect(trayMenu, &TrayMenu::aboutRequested, this,
            [] { AboutWindow::show(PanelActions::defaultWebsiteAddress()); });
    connect(m_shell.get(), &TrayShell::quitRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
    connect(&m_instance, &SingleInstance::requestReceived, this, &CorvaneApp::carryOut);
    followColorScheme();
    m_shell->start();
    // The first launch opens nothing by itself: the icon is enough.
    if (request == SingleInstance::Request::ShowAuthKeyWindow)
        carryOut(*request);
    return true;
}

void CorvaneApp::startNotifier()
{
    m_notifications = std::make_unique<DesktopNotifications>(DesktopNotifications::Identity{
        productName, QStringLiteral("corvane-network"), QStringLiteral("com.corvane.network"),
        tr("Open Corvane Network")});
    // Every notification is about the state the panel shows; a click opens it there.
    connect(m_notifications.get(), &DesktopNotifications::activated, this,
            [shell = m_shell.get()] { shell->openPanel(); });
    StateNotifier::Options options;
    options.settingsFile = m_options.environment.settingsFile;
    options.settleWindow = m_options.notificationSettleWindow;
    options.errorOnScreen = [panel = m_shell->panel()] {
        // The panel closes when it loses the focus; the stand-in window and the login form
        // show the error only while the user is in them. A window can still be the active one
        // for a moment after it was hidden.
        const QWidget* active = QApplication::activeWindow();
        return (active && active->isVisible() && !active->isMinimized()) ||
               (panel->isVisible() && panel->mode() == PanelWindow::Mode::Panel);
    };
    m_notifier =
        std::make_unique<StateNotifier>(m_daemon.get(), m_notifications.get(), std::move(options));
}

void CorvaneApp::followColorScheme()
{
    DesktopColorScheme* scheme = m_options.colorScheme;
    if (!scheme) {
        m_ownColorScheme = std::make_unique<DesktopColorScheme>();
        scheme = m_ownColorScheme.get();
    }
    m_schemePalette = std::make_unique<SchemePalette>();
    connect(scheme, &DesktopColorScheme::schemeChanged, this,
            [this](DesktopColorScheme::Scheme value) { m_schemePalette->apply(value); });
    if (scheme->scheme() != DesktopColorScheme::Scheme::NoPreference)
        m_schemePalette->apply(scheme->scheme());
    // Answers later, if at all: the icon does not wait for the portal.
    scheme->start();
}

void CorvaneApp::carryOut(SingleInstance::Request request)
{
    switch (request) {
    case SingleInstance::Request::OpenPanel:
        m_shell->openPanel();
        break;
    case SingleInstance::Request::ShowAuthKeyWindow:
        AuthKeyWindow::show(m_daemon.get());
        break;
    }
}
