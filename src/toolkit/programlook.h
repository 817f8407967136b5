#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// What every window and box of the program reads of it, and nothing it depends on: its title
// and its font.
namespace Application {

// The application title: the caption of the error box. Window titles are left alone (the
// application's display name would be added to every one).
void setTitle(const QString& title);
QString title();

// The windows' font: "MS Sans Serif", 11 pixels high, or the nearest font the desktop has
// (the substitutes insertFontSubstitutes() names).
QFont windowFont();

// Lets the desktop draw the designed font with fonts of like width where it lacks it.
void insertFontSubstitutes();

// The first of the wanted families that is among the installed ones (as QFontDatabase lists
// them), or the first wanted if none is.
QString firstInstalledFamily(const QStringList& wanted, const QStringList& installed);

} // namespace Application
