#pragma once

#include <QUrl>
#include <QWidget>

class DaemonManager;
class UpdateService;
class DevicesSubmenu;
class MenuButton;
class ProfilePickerRow;
class QLabel;

// The panel's root view: the header, this device's details, the Devices line, the last
// error and the commands. It owns no data: every notification of the controller updates it
// from the controller's current values, and only what differs is touched.
class MenuBarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;

    explicit MenuBarView(DaemonManager* daemon, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // The product website; a build setting by default.
    void setWebsiteAddress(const QString& address);
    // What "Check for Updates..." asks; without one the line does nothing. Must outlive the view.
    void setUpdateService(const UpdateService* service) { m_updateService = service; }
    static QString defaultWebsiteAddress();

    QSize sizeHint() const override;

Q_SIGNALS:
    // Escape with no popover open.
    void closeRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Lines;

    void build();
    void applyStyles();
    void updateHeader();
    void updateStatusProblem();
    void updateDetails();
    void updateDevices();
    void updateError();
    void updateCommands();
    void fitHeight();

    void openWebsite();
    void showAuthKeyWindow();
    void checkForUpdates();

    DaemonManager* m_daemon;
    const UpdateService* m_updateService = nullptr;
    QString m_websiteAddress;
    std::unique_ptr<Lines> m_lines;
};
