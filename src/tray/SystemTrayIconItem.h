#pragma once

#include "tray/TrayItem.h"

#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// The icon on an XEmbed tray and on macOS: Qt's own, with the menu as its context menu (not on
// macOS, where a status item with a menu never opens the panel).
class SystemTrayIconItem : public TrayItem
{
    Q_OBJECT
public:
    // menu stays the caller's and outlives the item.
    SystemTrayIconItem(QMenu* menu, bool connected, QObject* parent = nullptr);
    ~SystemTrayIconItem() override;

    bool show() override;
    void setConnected(bool connected) override;
    void setToolTip(const QString& title, const QString& text) override;
    std::optional<QRect> iconGeometry() const override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
