#pragma once

#include <QString>

// This device's address and host name in one network, remembered by the app.
struct NetworkProfileDetails
{
    QString ipAddress;
    QString hostname;

    friend bool operator==(const NetworkProfileDetails&, const NetworkProfileDetails&) = default;
};
