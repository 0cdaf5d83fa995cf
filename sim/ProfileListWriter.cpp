/*
 * Builds the table in two passes over the profiles: the first finds the widest id and network, the
 * second pads the cells to those widths.
 */
#include "ProfileListWriter.h"

#include "SimulatedWorld.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QByteArray ProfileListWriter::write(const SimulatedWorld& world)
{
    const QString idHeader = u"ID"_s;
    const QString networkHeader = u"Network"_s;
    qsizetype idWidth = idHeader.size();
    qsizetype networkWidth = networkHeader.size();
    for (const SimProfile& p : world.profiles()) {
        idWidth = std::max(idWidth, p.id.size());
        networkWidth = std::max(networkWidth, p.network.size());
    }
    // Added to the widest cell, so even that one keeps four spaces before the next column.
    constexpr qsizetype gap = 4;
    const SimProfile* current = world.currentProfile();

    QString text = idHeader.leftJustified(idWidth + gap) +
                   networkHeader.leftJustified(networkWidth + gap) + u"Account\n"_s;
    for (const SimProfile& p : world.profiles()) {
        // Without a current profile the pointer is null and no row gets the star.
        text += p.id.leftJustified(idWidth + gap) + p.network.leftJustified(networkWidth + gap) +
                p.account + (current && current->id == p.id ? u"*\n"_s : u"\n"_s);
    }
    return text.toUtf8();
}
