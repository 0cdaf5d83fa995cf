#include "ui/AuthKeyWindow.h"

#include "platform/WindowActivation.h"

#include <QAccessibleWidget>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

// The window shown now, or none. Guarded: a window closed from its title bar deletes itself.
QPointer<AuthKeyView>& slot()
{
    static QPointer<AuthKeyView> window;
    return window;
}

void closeSlotWindow()
{
    if (AuthKeyView* window = slot())
        window->close();
}

// A dialog to screen readers, named by its title, not a plain container.
QAccessibleInterface* formWindowFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("AuthKeyView") || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Dialog) : nullptr;
}

QScreen* screenOfCursor()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

void AuthKeyWindow::show(DaemonManager* daemon)
{
    show(daemon, AuthKeyView::Options{});
}

void AuthKeyWindow::show(DaemonManager* daemon, AuthKeyView::Options options)
{
    static const bool accessible = [] {
        QAccessible::installFactory(formWindowFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    closeSlotWindow();

    // Acts on whatever the slot holds when it runs, never on a window of its own: a login
    // from a closed form may finish after another form has opened.
    auto onClose = [] {
        closeSlotWindow();
        slot().clear();
    };
    auto* window = new AuthKeyView(daemon, onClose, std::move(options));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title());
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    if (QScreen* screen = screenOfCursor()) {
        // The content is centred; the title bar the window manager adds is not known yet.
        QRect content(QPoint(), window->size());
        content.moveCenter(screen->availableGeometry().center());
        window->setGeometry(content);
    }

    window->show();
    WindowActivation::activate(window);
    slot() = window;
}
