#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

struct xcb_connection_t;

// One viewable window of a reading of the X window tree.
struct X11Window
{
    quint32 id = 0;
    QRect rect; // inside its border, in root coordinates
    bool overrideRedirect = false;
    QString instance; // WM_CLASS instance name
    QString name;     // _NET_WM_NAME, else WM_NAME
    QStringList types;
    QStringList states;

    // A menu as X shows one: override-redirect, or typed as a menu by its owner.
    bool isMenu() const;
};

// The viewable windows at one moment, parents before their children, and the window
// manager's client list. Taken under a server grab, so nothing moves between the queries.
struct X11Reading
{
    QList<X11Window> windows;
    QList<quint32> clientList;

    QList<X11Window> ofInstance(const QString& instance) const;
    std::optional<X11Window> byId(quint32 id) const;
};

// A connection of our own to the test's X server: readings of the window tree and pixels of
// the root window, without a tool run per question.
class X11Display
{
public:
    explicit X11Display(const QString& display);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    bool isConnected() const { return m_root != 0; }
    QSize screenSize() const { return m_screenSize; }
    X11Reading read();
    // What the screen shows in rect, as the X server composed it.
    QImage grab(const QRect& rect);
    QImage grabScreen() { return grab(QRect(QPoint(0, 0), m_screenSize)); }

private:
    void walk(quint32 window, QPoint origin, X11Reading& reading);
    void describe(X11Window& window);
    QByteArray property(quint32 window, const char* name, quint32 type);
    QStringList atomNames(const QByteArray& atoms);
    quint32 atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QSize m_screenSize;
    QHash<QByteArray, quint32> m_atoms;
    QHash<quint32, QString> m_atomNames;
};
