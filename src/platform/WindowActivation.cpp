#include "platform/WindowActivation.h"

#include "platform/X11Desktop.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

// A window manager ignores the request for a window it has not mapped yet: wait for the
// first exposure.
class ActivationOnExpose : public QObject
{
public:
    explicit ActivationOnExpose(QWindow* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            X11Desktop::requestActiveWindow(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* m_window;
};

} // namespace

void WindowActivation::activate(QWidget* window)
{
    window->raise();
    window->activateWindow();
    if (QWindow* handle = window->windowHandle()) {
        handle->requestActivate();
        if (!X11Desktop::isActive())
            return;
        if (handle->isExposed())
            X11Desktop::requestActiveWindow(handle);
        else
            new ActivationOnExpose(handle); // owned by the window
    }
}
