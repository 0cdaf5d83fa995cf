#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

Translations::Translations(const QStringList& uiLanguages)
{
    for (const QString& tag : uiLanguages) {
        const QLocale wanted(tag);
        // QTranslator::load(QLocale) would walk past English to a later language the user
        // reads less well, since the app has no English file to find.
        if (wanted.language() == QLocale::English)
            return;
        if (wanted.language() == QLocale::C)
            continue;
        auto ours = std::make_unique<QTranslator>();
        if (!ours->load(wanted, QStringLiteral("corvane"), QStringLiteral("_"), folder))
            continue;
        QCoreApplication::installTranslator(ours.get());
        m_ours = std::move(ours);
        // Qt's texts only in the language of ours, so that one window never mixes two.
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QLocale(m_ours->language()), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            m_qt = std::move(qt);
        }
        return;
    }
}

Translations::~Translations()
{
    if (m_qt)
        QCoreApplication::removeTranslator(m_qt.get());
    if (m_ours)
        QCoreApplication::removeTranslator(m_ours.get());
}

QString Translations::language() const
{
    return m_ours ? m_ours->language() : QString();
}
