#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

// The daemon's state file. Written atomically (a temporary file in the same folder, flushed
// to disk, then renamed over the old one), so a crash leaves the old file or the new one,
// never a torn one. One thread at a time.
class SimStateFile
{
public:
    explicit SimStateFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }
    // The stored object; an empty object when there is no file yet; a text when the file
    // cannot be read or is not a JSON object.
    std::variant<QJsonObject, QString> load() const;
    // A text saying what failed, or nothing.
    std::optional<QString> save(const QJsonObject& state) const;

private:
    QString m_path;
};
