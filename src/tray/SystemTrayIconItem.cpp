#include "tray/SystemTrayIconItem.h"

#include "tray/MenuBarIcon.h"
#include "ui/PlainText.h"

#include <QMenu>

SystemTrayIconItem::SystemTrayIconItem(QMenu* menu, bool connected, QObject* parent)
    : TrayItem(parent),
      // An XEmbed tray draws our pixmap; macOS the template image.
      m_icon(std::make_unique<QSystemTrayIcon>(MenuBarIcon::trayIcon(connected)))
{
#ifndef Q_OS_MACOS
    m_icon->setContextMenu(menu);
#else
    Q_UNUSED(menu);
#endif
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The second press of a quick double click arrives as DoubleClick instead of
                // Trigger; it is still a click on the icon.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
                    reason == QSystemTrayIcon::MiddleClick)
                    Q_EMIT activated(std::nullopt);
            });
}

SystemTrayIconItem::~SystemTrayIconItem() = default;

bool SystemTrayIconItem::show()
{
    m_icon->show();
    return true;
}

void SystemTrayIconItem::setConnected(bool connected)
{
#ifdef Q_OS_LINUX
    m_icon->setIcon(MenuBarIcon::trayIcon(connected));
#else
    // The template label looks the same in every state.
    Q_UNUSED(connected);
#endif
}

void SystemTrayIconItem::setToolTip(const QString& title, const QString& text)
{
#ifdef Q_OS_LINUX
    // An XEmbed tray's tooltip is a QToolTip, which would render markup.
    m_icon->setToolTip(text.isEmpty() ? title : PlainText::toolTip(QStringList{title, text}));
#else
    Q_UNUSED(text);
    m_icon->setToolTip(title);
#endif
}

std::optional<QRect> SystemTrayIconItem::iconGeometry() const
{
    const QRect icon = m_icon->geometry();
    if (icon.isValid() && !icon.isEmpty())
        return icon;
    return std::nullopt;
}
