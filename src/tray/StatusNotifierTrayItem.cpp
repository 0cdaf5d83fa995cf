#include "tray/StatusNotifierTrayItem.h"

#include "tray/DBusMenuExporter.h"
#include "tray/MenuBarIcon.h"
#include "tray/StatusNotifierItem.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>

namespace {

// Hosts draw the pixmap that fits their bar best.
QList<QImage> iconImages(bool connected)
{
    QList<QImage> images;
    for (int size : {16, 22, 24, 32, 48})
        images.append(MenuBarIcon::pixmap(connected, size).toImage());
    return images;
}

// The name when a host can find it, in the icon theme or under themePath; else empty. Hosts
// (LXQt's among them) that are given a name draw nothing when it is not found, instead of
// falling back to the pixmaps.
QString findableName(const QString& name, const QString& themePath)
{
    if (QIcon::hasThemeIcon(name))
        return name;
    QDirIterator files(themePath + QStringLiteral("/hicolor"),
                       {name + QStringLiteral(".svg"), name + QStringLiteral(".png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext() ? name : QString();
}

// Some hosts send 0, 0 for "no position".
std::optional<QPoint> given(QPoint point)
{
    return point.isNull() ? std::nullopt : std::optional(point);
}

} // namespace

StatusNotifierTrayItem::StatusNotifierTrayItem(TrayMenu* menu, QDBusConnection bus,
                                               std::chrono::milliseconds repeatedActivation,
                                               QObject* parent)
    : TrayItem(parent), m_exporter(new DBusMenuExporter(menu, bus, this)),
      m_item(new StatusNotifierItem(bus, this)), m_repeatedActivation(repeatedActivation)
{
    m_item->setMenuPath(DBusMenuExporter::objectPath);
    m_item->setIconThemePath(MenuBarIcon::iconThemePath());
    connect(m_item, &StatusNotifierItem::activated, this, &StatusNotifierTrayItem::onActivated);
    connect(m_item, &StatusNotifierItem::secondaryActivated, this,
            &StatusNotifierTrayItem::onActivated);
    connect(m_item, &StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint point) { Q_EMIT contextMenuRequested(given(point)); });
    connect(m_exporter, &DBusMenuExporter::menuOpening, this, &TrayItem::hostMenuOpening);
}

StatusNotifierTrayItem::~StatusNotifierTrayItem() = default;

bool StatusNotifierTrayItem::show()
{
    if (!m_exporter->publish() || !m_item->publish())
        return false;
    m_showsThemeName =
        MenuBarIcon::hostRecoloursSymbolicIcons(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    return true;
}

void StatusNotifierTrayItem::setConnected(bool connected)
{
    // With no name the host draws our pixmaps.
    m_item->setIcon(m_showsThemeName ? findableName(MenuBarIcon::themeIconNameFor(connected),
                                                    MenuBarIcon::iconThemePath())
                                     : QString(),
                    iconImages(connected));
}

void StatusNotifierTrayItem::setToolTip(const QString& title, const QString& text)
{
    m_item->setToolTip(title, text);
}

void StatusNotifierTrayItem::onActivated(QPoint point)
{
    // waybar activates twice for the second click of a quick pair (for GTK's press and its
    // double-press of the same click): one click, one toggle.
    if (m_sinceActivated.isValid() &&
        std::chrono::milliseconds(m_sinceActivated.elapsed()) < m_repeatedActivation)
        return;
    Q_EMIT activated(given(point));
    m_sinceActivated.start();
}
