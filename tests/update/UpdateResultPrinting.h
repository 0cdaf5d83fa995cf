/*
 * Gives QtTest a printable form of an update check result and registers the type, so that results
 * can also fill a test data column.
 */
#pragma once

#include "update/UpdateCheckResult.h"

#include <QTest>

// Readable failure messages when QCOMPARE compares results.
namespace QTest {
template<> inline char* toString(const UpdateCheckResult& result)
{
    QString text;
    if (const auto* upToDate = std::get_if<UpdateCheck::UpToDate>(&result))
        text = QStringLiteral("upToDate(%1)").arg(upToDate->installed);
    else if (const auto* outdated = std::get_if<UpdateCheck::Outdated>(&result))
        text = QStringLiteral("outdated(%1, %2)").arg(outdated->installed, outdated->available);
    else
        text = QStringLiteral("error(%1)").arg(std::get<UpdateCheck::Error>(result).message);
    // qstrdup allocates with new[], so whoever takes the text must release it with delete[].
    return qstrdup(text.toUtf8().constData());
}
} // namespace QTest

Q_DECLARE_METATYPE(UpdateCheckResult)
