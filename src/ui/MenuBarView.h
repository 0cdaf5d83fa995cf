#pragma once

#include <QWidget>

class DaemonManager;
class QLabel;

// The panel's root view. (First cut: the header only; the full menu replaces it.)
class MenuBarView : public QWidget
{
    Q_OBJECT
public:
    explicit MenuBarView(DaemonManager* daemon, QWidget* parent = nullptr);

private:
    void updateHeader();

    DaemonManager* m_daemon;
    QLabel* m_header;
};
