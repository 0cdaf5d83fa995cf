#pragma once

#include <QString>
#include <QStringView>

// Outside text placed in markup that a reader renders (a tooltip or a notification body that
// may hold tags): escaped so it reads as the text itself. Any thread.
namespace Markup {

// '&', '<' and '>' as entities.
QString escaped(QStringView text);

} // namespace Markup
