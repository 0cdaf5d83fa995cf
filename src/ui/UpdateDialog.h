#pragma once

#include "update/UpdateCheckResult.h"
#include "update/UpdateService.h"

#include <QCoreApplication>
#include <QUrl>

// Tells the user the outcome of an update check in one application-modal box and, when a newer
// version exists, offers to open the download page in the default browser. No instances; the
// one state is which box is up. Main thread only.
class UpdateDialog
{
    Q_DECLARE_TR_FUNCTIONS(UpdateDialog)

public:
    UpdateDialog() = delete;

    // Returns once the box is dismissed.
    static void show(const UpdateCheckResult& result,
                     const QUrl& downloadPageURL = UpdateService::defaultDownloadPageURL());
    // Brings the box up now to the front; false when none is up.
    static bool raiseShown();
};
