#include "core/profiles/ProfileList.h"

#include <QStringList>

#include <algorithm>

namespace {

// Tabs and Unicode space separators only: a stray carriage return or other control character
// stays in the line, which is why QString::trimmed() is not used here.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line.at(begin)))
        ++begin;
    while (end > begin && isBlank(line.at(end - 1)))
        --end;
    return line.sliced(begin, end - begin);
}

} // namespace

QList<NetworkProfile> ProfileList::parse(const QString& text)
{
    // Blank lines are trimmed, not dropped: one can stand in the header's place.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);

    QList<NetworkProfile> profiles;
    // The first line is the header, whatever it says.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = trimBlanks(lines.at(i)).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3)
            continue;

        QString account = fields.mid(2).join(u' ');
        const bool isCurrent = account.endsWith(u'*');
        if (isCurrent)
            account.chop(1);

        profiles.append(NetworkProfile{fields.at(0), fields.at(1), account, isCurrent, {}, {}});
    }
    return profiles;
}

bool ProfileList::isPassableId(const QString& id)
{
    if (id.isEmpty() || id.startsWith(u'-'))
        return false;
    return std::none_of(id.cbegin(), id.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
}
