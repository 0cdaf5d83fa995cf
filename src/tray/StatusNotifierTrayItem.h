#pragma once

#include "tray/TrayItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>

#include <chrono>

class DBusMenuExporter;
class StatusNotifierItem;
class TrayMenu;

// The icon on a D-Bus host: our StatusNotifierItem with the menu exported beside it. The
// host's point comes with every click.
class StatusNotifierTrayItem : public TrayItem
{
    Q_OBJECT
public:
    // repeatedActivation: a host's activation within this long after the last one repeats it.
    StatusNotifierTrayItem(TrayMenu* menu, QDBusConnection bus,
                           std::chrono::milliseconds repeatedActivation, QObject* parent = nullptr);
    ~StatusNotifierTrayItem() override;

    bool show() override;
    void setConnected(bool connected) override;
    void setToolTip(const QString& title, const QString& text) override;

private:
    void onActivated(QPoint point);

    DBusMenuExporter* m_exporter;
    StatusNotifierItem* m_item;
    std::chrono::milliseconds m_repeatedActivation;
    QElapsedTimer m_sinceActivated;
    // The item names its symbolic icon only to hosts that recolour it.
    bool m_showsThemeName = false;
};
