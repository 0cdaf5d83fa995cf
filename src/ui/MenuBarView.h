#pragma once

#include "ui/ArrowKeyFocus.h"

#include <QUrl>
#include <QWidget>

class DaemonManager;
class UpdateService;
class DevicesSubmenu;
class PanelActions;
class QLabel;

// The panel's root view: the header, this device's details, the Devices line, the last
// error and the commands. It owns no data: every notification of the controller updates it
// from the controller's current values, and only what differs is touched.
class MenuBarView : public ArrowKeyFocus<QWidget>
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;

    explicit MenuBarView(DaemonManager* daemon, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // What "Check for Updates..." asks; without one the line does nothing. Must outlive the view.
    void setUpdateService(const UpdateService* service);
    // What the command lines run; the tray's menu runs the same.
    PanelActions* actions() const { return m_actions; }
    // Opens the Devices line's popover, when the line is shown.
    void openDevicesPopover();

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
    QWidget* buildCommands();
    void applyStyles();
    void updateHeader();
    void updateStatusProblem();
    void updateDetails();
    void updateDevices();
    void updateError();
    void updateCommands();
    void scheduleFit();
    void fitHeight();

    DaemonManager* m_daemon;
    PanelActions* m_actions;
    std::unique_ptr<Lines> m_lines;
    bool m_fitScheduled = false;
};
