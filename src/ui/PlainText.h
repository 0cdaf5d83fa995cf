#pragma once

#include <QString>
#include <QStringList>

class QLabel;

// Text from outside (the daemon, peers, servers) shown as the text itself, never as markup.
// Qt reads a label in Qt::AutoText, and any tooltip, as rich text when it looks like markup,
// and rich text loads images: an <img> of a device file in a peer's name exhausts memory.
// Every view shows outside text through here. Main thread only.
namespace PlainText {

// Sets a label's text, read as plain text.
void setText(QLabel* label, const QString& text);

// A tooltip that shows `text` literally, each of its lines on one line: as it is when Qt
// cannot take it for markup, else escaped. A line longer than maximumToolTipLine characters
// is cut short with an ellipsis.
constexpr qsizetype maximumToolTipLine = 200;
QString toolTip(const QString& text);
// Texts on lines of their own in one tooltip, each isolated from the others.
QString toolTip(const QStringList& texts);

// `text` for a place inside a sentence of ours: isolated when it holds right-to-left text or
// direction controls, so they cannot reorder the words around it.
QString isolated(const QString& text);

} // namespace PlainText
