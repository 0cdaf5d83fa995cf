#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QString>

// The two lines of a profile in a picker.
namespace ProfileText {
// The host name when set, else the login name.
QString title(const NetworkProfile& profile);
// The address when set, else the network name.
QString subtitle(const NetworkProfile& profile);
// The subtitle is an address, shown monospaced.
bool subtitleIsAddress(const NetworkProfile& profile);
} // namespace ProfileText
