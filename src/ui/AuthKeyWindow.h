#pragma once

#include "ui/AuthKeyView.h"

class DaemonManager;

// Owns the one login window: each show() closes the previous window and opens a fresh form,
// centred, above other windows and activated. Main thread only.
class AuthKeyWindow
{
public:
    static inline const QString title = QStringLiteral("Connect to Network");

    static void show(DaemonManager* daemon);
    static void show(DaemonManager* daemon, AuthKeyView::Options options);

    AuthKeyWindow() = delete;
};
