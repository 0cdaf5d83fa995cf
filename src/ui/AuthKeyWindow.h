#pragma once

#include "ui/AuthKeyView.h"

#include <QCoreApplication>

class DaemonManager;

// Owns the one login window: each show() closes the previous window and opens a fresh form,
// centred, above other windows and activated. Main thread only.
class AuthKeyWindow
{
    Q_DECLARE_TR_FUNCTIONS(AuthKeyWindow)

public:
    static QString title() { return tr("Connect to Network"); }

    static void show(DaemonManager* daemon);
    static void show(DaemonManager* daemon, AuthKeyView::Options options);

    AuthKeyWindow() = delete;
};
