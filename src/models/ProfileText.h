#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QString>
#include <QStringList>

// The two lines of a profile in a picker, and what tells profiles apart where those two lines
// agree: the same device has the same host name, and often the same kind of address, in every
// network it is in.
namespace ProfileText {
// The host name when set, else the login name.
QString title(const NetworkProfile& profile);
// The address when set, else the network name.
QString subtitle(const NetworkProfile& profile);
// The subtitle is an address, shown monospaced.
bool subtitleIsAddress(const NetworkProfile& profile);
// "Network: lab" and "Account: jo@example.com", for those known; translated.
QStringList details(const NetworkProfile& profile);
// What a screen reader says after the title: the address, when known, then the details.
QString description(const NetworkProfile& profile);
// One line of a native menu: title and subtitle, then the network and account where neither
// line shows them already.
QString menuLabel(const NetworkProfile& profile);
} // namespace ProfileText
