/*
 * Overrides the application's palette only when Qt's own is on the wrong side of the desktop's
 * preference. apply() first obtains Qt's own palette, lets forScheme() compare it with the
 * preference, then sets the result or goes back to Qt's. m_ours carries the state between calls:
 * it tells whether there is an override to take off.
 */
#include "ui/SchemePalette.h"

#include "ui/TextStyles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>
#include <utility>

SchemePalette::SchemePalette(std::function<QPalette()> qtOwn) : m_qtOwn(std::move(qtOwn)) {}

QPalette SchemePalette::qtOwnNow()
{
    // A supplied source leaves the application's palette and m_ours alone; apply() then does any
    // reset itself.
    if (m_qtOwn)
        return m_qtOwn();
    // An empty palette gives Qt's own back, as the platform theme has it by now.
    if (std::exchange(m_ours, false))
        QApplication::setPalette(QPalette());
    // Read after the reset, otherwise our own colours would be judged as if they were Qt's.
    return QApplication::palette();
}

void SchemePalette::apply(DesktopColorScheme::Scheme scheme)
{
    // By default this call has already taken our palette off and cleared m_ours, so no choice
    // means nothing is left to do. With a supplied source m_ours may still be true, and the empty
    // palette set below removes the override.
    const std::optional<QPalette> chosen = forScheme(scheme, qtOwnNow());
    if (!chosen && !m_ours)
        return;
    m_ours = chosen.has_value();
    QApplication::setPalette(chosen.value_or(QPalette()));
}

std::optional<QPalette> SchemePalette::forScheme(DesktopColorScheme::Scheme scheme,
                                                 const QPalette& qtPalette)
{
    // PreferDark with black text on a white window yields dark(); with light text on a dark window
    // it yields nothing, and Qt's colours stay. PreferLight is the mirror image.
    switch (scheme) {
    case DesktopColorScheme::Scheme::PreferDark:
        return TextStyles::isDark(qtPalette) ? std::nullopt : std::optional(dark());
    case DesktopColorScheme::Scheme::PreferLight:
        return TextStyles::isDark(qtPalette) ? std::optional(light()) : std::nullopt;
    case DesktopColorScheme::Scheme::NoPreference:
        break;
    }
    return std::nullopt;
}

QPalette SchemePalette::light()
{
    // The Fusion style's own light colours: what Qt shows on a desktop with no theme of its own.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // create() hands over ownership and returns null when the style is unavailable; a palette
    // computed from white then takes its place.
    return fusion ? fusion->standardPalette() : QPalette(Qt::white);
}

QPalette SchemePalette::dark()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xec, 0xec, 0xee);
    const QColor button(0x3a, 0x3a, 0x3e);
    const QColor disabledText(0x7c, 0x7c, 0x82);
    // setColor() without a group writes the active, inactive and disabled colours alike, so the
    // disabled overrides have to come last.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x69, 0x61));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Midlight, QColor(0x3f, 0x3f, 0x43));
    p.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    // A disabled field takes the window's colour and so blends into its surroundings.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x33, 0x33, 0x37));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}
