/*
 * Formats a profile as text, through an overload found by argument-dependent lookup.
 */
#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QTest>

// How QCOMPARE shows a profile that differs.
inline char* toString(const NetworkProfile& p)
{
    // A single arg() call keeps a "%2" inside a name literal; the caller must delete[] the
    // returned copy.
    return QTest::toString(
        QStringLiteral("{id=%1 network=%2 login=\"%3\" current=%4 ip=%5 host=%6}")
            .arg(p.id, p.networkName, p.loginName,
                 p.isCurrent ? QStringLiteral("yes") : QStringLiteral("no"), p.ipAddress,
                 p.hostname));
}
