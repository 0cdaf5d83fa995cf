#pragma once

#include <QStringList>
#include <QTranslator>

#include <memory>

// The app's texts and Qt's own (the standard buttons and edit menus) in the user's language,
// installed for as long as this object lives. Main thread, with the application object made
// and before any view is built.
class Translations
{
public:
    // Takes the first of the user's languages, most wanted first (QLocale::uiLanguages), that
    // is English, the texts' own language, or one the app is translated into.
    explicit Translations(const QStringList& uiLanguages);
    ~Translations();

    // The language installed ("de", "ja"), or empty when the texts stay in English.
    QString language() const;

    // Where the app's compiled translations live.
    static inline const QString folder = QStringLiteral(":/i18n");

private:
    std::unique_ptr<QTranslator> m_ours;
    std::unique_ptr<QTranslator> m_qt;
};
