#pragma once

#include <QString>
#include <QStringView>

// Outside text cut short where it must be bounded (a tooltip line, a notification, a client's
// message): never between the halves of a surrogate pair nor inside a character the user
// sees as one (a letter and its accents, an emoji sequence). Any thread.
namespace Ellipsis {

// The start of `text`, at most `keep` UTF-16 code units ending between two such characters,
// then an ellipsis. The caller decides whether the text is long enough to be cut.
QString cut(QStringView text, qsizetype keep);

} // namespace Ellipsis
