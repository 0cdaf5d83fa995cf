#pragma once

#include "models/ProposedDeviceName.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class DaemonManager;
class QLabel;
class QLineEdit;
class QPushButton;

// The login form: a device name and an auth key, Connect and Cancel. It starts the login
// through the controller and calls onClose once the controller reports the device connected.
// Main thread only.
class AuthKeyView : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        // Between the end of one connection check and the next.
        std::chrono::milliseconds retryDelay{1000};
        QString machineInfoFile = ProposedDeviceName::machineInfoPath;
    };

    static constexpr int formWidth = 400;
    static constexpr int formHeight = 340;
    // Checks after the first one, once the login is over.
    static constexpr int retries = 5;

    AuthKeyView(DaemonManager* daemon, std::function<void()> onClose, QWidget* parent = nullptr);
    AuthKeyView(DaemonManager* daemon, std::function<void()> onClose, Options options,
                QWidget* parent = nullptr);
    ~AuthKeyView() override;

    static QString sanitizeHostname(const QString& text);

    // Refreshes the status and closes the form if connected, else tries again after the
    // retry delay while attempts remain. Keeps going when the form itself is gone, since a
    // login started here may still connect.
    void checkAndClose(int attempts);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startLogin();
    void updateConnectButton();
    void updateErrorLine();
    // The colours derived from the palette: set again when the palette changes.
    void applyColours();

    DaemonManager* m_daemon;
    std::function<void()> m_onClose;
    Options m_options;
    bool m_connecting = false;
    // The login's error as the controller held it when the login ended; its next refresh
    // clears the controller's copy, and the user still needs the reason.
    std::optional<QString> m_loginError;

    QLineEdit* m_deviceName;
    QLineEdit* m_authKey;
    QLabel* m_explanation;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_connect;
};
