/*
 * Loads and saves one JSON object at a fixed path and reports failures as texts that name the
 * path.
 */
#include "SimStateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

using namespace Qt::StringLiterals;

std::variant<QJsonObject, QString> SimStateFile::load() const
{
    QFile file(m_path);
    // No file is the normal first start: SimWorldState::fromJson turns the empty object into the
    // empty state.
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read the state file %1: %2"_s.arg(m_path, file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        return u"the state file %1 is not a JSON object (%2)"_s.arg(m_path,
                                                                    parseError.errorString());
    }
    return document.object();
}

std::optional<QString> SimStateFile::save(const QJsonObject& state) const
{
    // QSaveFile does not create folders. If this fails, the open below fails and reports it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return u"cannot write the state file %1: %2"_s.arg(m_path, file.errorString());
    file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    // QSaveFile remembers a failed write, so this one test covers the write above as well.
    if (!file.commit())
        return u"cannot write the state file %1: %2"_s.arg(m_path, file.errorString());
    return std::nullopt;
}
