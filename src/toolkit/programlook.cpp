#include "toolkit/programlook.h"

#include <QFontDatabase>

namespace {

QString applicationTitle;

const QString DesignedFont = QStringLiteral("MS Sans Serif");

// Fonts of like width, in the order they stand in for the designed one.
QStringList fontSubstitutes()
{
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans Condensed")};
}

} // namespace

void Application::setTitle(const QString& title)
{
    applicationTitle = title;
}

QString Application::title()
{
    return applicationTitle;
}

void Application::insertFontSubstitutes()
{
    // The layout is drawn for this font's narrow letters; fall back on fonts of like width.
    QFont::insertSubstitutions(DesignedFont, fontSubstitutes());
}

QString Application::firstInstalledFamily(const QStringList& wanted, const QStringList& installed)
{
    // The list is read as it is: asking for each family by name would resolve it through the
    // desktop's font aliases first. A family that several foundries make is listed once for
    // each, as "Family [foundry]".
    QStringList families;
    for (const QString& name : installed)
        families.append(name.section(QStringLiteral(" ["), 0, 0));
    for (const QString& candidate : wanted)
        if (families.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    return wanted.value(0);
}

QFont Application::windowFont()
{
    // The first of the designed font and its substitutes that the desktop has, found once: a
    // font asked for by a family the desktop lacks costs a look through every font it has.
    static const QString family = firstInstalledFamily(
        QStringList{DesignedFont} + fontSubstitutes(), QFontDatabase::families());
    QFont font(family);
    font.setPixelSize(11);
    // Its substitutes run about a tenth wider than the bitmap font the sizes were made for.
    font.setStretch(92);
    return font;
}
