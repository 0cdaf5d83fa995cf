#include "models/DeviceListModel.h"

#include <QHash>
#include <QSet>

namespace {

bool uniqueIds(const QList<DeviceInfo>& devices)
{
    QSet<QString> seen;
    seen.reserve(devices.size());
    for (const DeviceInfo& device : devices) {
        if (seen.contains(device.id()))
            return false;
        seen.insert(device.id());
    }
    return true;
}

bool sameIds(const QList<DeviceInfo>& a, const QList<DeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id() != b[i].id())
            return false;
    }
    return true;
}

} // namespace

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

void DeviceListModel::setDevices(const QList<DeviceInfo>& devices)
{
    // The usual poll: the same devices in the same order.
    if (sameIds(m_devices, devices)) {
        updateChanged(devices);
        return;
    }
    // Identity by id needs unique ids; a list without them can only be taken as a whole.
    if (!uniqueIds(devices) || !uniqueIds(m_devices)) {
        beginResetModel();
        m_devices = devices;
        endResetModel();
        return;
    }
    removeMissing(devices);
    reorderShared(devices);
    insertNew(devices);
    updateChanged(devices);
}

void DeviceListModel::removeMissing(const QList<DeviceInfo>& devices)
{
    QSet<QString> kept;
    kept.reserve(devices.size());
    for (const DeviceInfo& device : devices)
        kept.insert(device.id());
    // Back to front, one contiguous run at a time, so earlier rows keep their numbers.
    qsizetype row = m_devices.size() - 1;
    while (row >= 0) {
        if (kept.contains(m_devices[row].id())) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !kept.contains(m_devices[first - 1].id()))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_devices.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
}

void DeviceListModel::reorderShared(const QList<DeviceInfo>& devices)
{
    // Every current row is in the new list now; bring them into its order in one layout change.
    QHash<QString, qsizetype> target;
    target.reserve(devices.size());
    for (qsizetype i = 0; i < devices.size(); ++i)
        target.insert(devices[i].id(), i);
    QList<qsizetype> order(m_devices.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return target.value(m_devices[a].id()) < target.value(m_devices[b].id());
    });
    bool moved = false;
    for (qsizetype i = 0; i < order.size() && !moved; ++i)
        moved = order[i] != i;
    if (!moved)
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<qsizetype> newRowOf(order.size());
    QList<DeviceInfo> reordered;
    reordered.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        newRowOf[order[i]] = i;
        reordered.append(m_devices[order[i]]);
    }
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moves;
    moves.reserve(persistent.size());
    for (const QModelIndex& index : persistent)
        moves.append(this->index(int(newRowOf[index.row()]), index.column()));
    m_devices = std::move(reordered);
    changePersistentIndexList(persistent, moves);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DeviceListModel::insertNew(const QList<DeviceInfo>& devices)
{
    // The current rows are a subsequence of the new list in its order: fill in the gaps.
    qsizetype row = 0;
    while (row < devices.size()) {
        if (row < m_devices.size() && m_devices[row].id() == devices[row].id()) {
            ++row;
            continue;
        }
        const QString next = row < m_devices.size() ? m_devices[row].id() : QString();
        qsizetype last = row;
        while (last + 1 < devices.size() && devices[last + 1].id() != next)
            ++last;
        beginInsertRows({}, int(row), int(last));
        m_devices.insert(row, last - row + 1, DeviceInfo());
        for (qsizetype i = row; i <= last; ++i)
            m_devices[i] = devices[i];
        endInsertRows();
        row = last + 1;
    }
}

void DeviceListModel::updateChanged(const QList<DeviceInfo>& devices)
{
    // One signal per run of changed rows; an unchanged list emits nothing. The rows are equal
    // afterwards, so take the caller's list itself (shared, not copied) before signalling.
    const QList<DeviceInfo>& current = m_devices;
    QList<std::pair<qsizetype, qsizetype>> runs;
    qsizetype row = 0;
    while (row < devices.size()) {
        if (current[row] == devices[row]) {
            ++row;
            continue;
        }
        const qsizetype first = row;
        while (row < devices.size() && !(current[row] == devices[row]))
            ++row;
        runs.append({first, row - 1});
    }
    m_devices = devices;
    for (const auto& [first, last] : runs)
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeviceInfo& device = m_devices[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return device.displayName();
    case Qt::AccessibleDescriptionRole: {
        // What the line shows beside the name, for a screen reader.
        QStringList parts;
        if (!device.meshIPs.isEmpty())
            parts.append(device.meshIPs.first());
        if (!device.os.isEmpty())
            parts.append(device.os);
        parts.append(device.online ? tr("Online") : tr("Offline"));
        return parts.join(QLatin1String(", "));
    }
    case IdRole:
        return device.id();
    case AddressRole:
        return device.meshIPs.value(0);
    case OsRole:
        return device.os;
    case OnlineRole:
        return device.online;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(AddressRole, "address");
    names.insert(OsRole, "os");
    names.insert(OnlineRole, "online");
    return names;
}
