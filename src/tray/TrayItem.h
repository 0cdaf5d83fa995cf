#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

// The icon in the tray as the shell uses it, whoever draws it: our own StatusNotifierItem on a
// D-Bus host, Qt's tray icon on an XEmbed tray and on macOS. Made for one host and kept while
// it lasts. Main thread.
class TrayItem : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts the icon in the tray; false when it cannot be there.
    virtual bool show() = 0;
    virtual void setConnected(bool connected) = 0;
    // text is plain; the item shows it so.
    virtual void setToolTip(const QString& title, const QString& text) = 0;
    // The icon's rectangle in logical pixels where the tray tells it.
    virtual std::optional<QRect> iconGeometry() const { return std::nullopt; }

Q_SIGNALS:
    // A click (or a middle click) on the icon. hostPoint: where the host says it was, in the
    // host's own pixels; none when it says nothing.
    void activated(std::optional<QPoint> hostPoint);
    // The host asks the app to show the icon's menu itself.
    void contextMenuRequested(std::optional<QPoint> hostPoint);
    // The host is about to show the icon's menu, drawn by the host.
    void hostMenuOpening();
};
