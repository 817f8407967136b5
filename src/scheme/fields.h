#pragma once

#include "scheme/scheme.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Every byte of the record that the editor shows, in one table: the 35 option bytes and the
// four bytes of each weapon slot, with a stable key, the kind of control that shows it, and
// how the editor shows it.

enum class FieldKind
{
    Flag,    // check box: 0 off, anything else on
    Number,  // spin edit: 0..max
    List,    // drop-down list: the byte is the entry's position
    Hazards, // the hazards list: positions 0..3 are bytes 0, 1, 2, 5
    Ammo,    // weapon ammo list: 0..9, 11..99, "infinite" (byte 10)
    Power,   // weapon power list: shown as the byte plus one, 1..80
    Delay,   // weapon delay list: 0..9
    Crate,   // weapon crate list: 0..99
};

struct SchemeField
{
    QString key; // "turn_time", "bazooka.ammo"
    int offset;  // byte offset in the record
    FieldKind kind;
    int max;             // the highest byte the control shows as it is
    QStringList entries; // the list's entries, position = index (lists only)
    QString text;        // what the window calls it: the caption or label
};

// The entries of a weapon value list (Ammo, Power, Delay, Crate), position = index: the one
// home of those sequences, for the window's lists and the field table alike.
const QStringList& WeaponValueEntries(FieldKind kind);

// The table: options in offset order, then the weapon slots in file order.
const QList<SchemeField>& SchemeFields();
// The field of a key, whatever its case; none for an unknown key.
const SchemeField* FindSchemeField(const QString& key);

// The byte as the editor shows it: "on"/"off", a number, or an entry's text; empty where the
// control shows nothing (a list byte with no entry).
QString FieldDisplay(const SchemeField& field, std::uint8_t byte);

// A change of the byte as people read it: "Fall damage: on → off", "Bazooka ammo: 3 → infinite".
QString FieldChangeText(const SchemeField& field, std::uint8_t from, std::uint8_t to);

// A value written as the editor shows it, back to the byte it stands for; a list of words also
// takes an entry's position.
std::optional<std::uint8_t> FieldParse(const SchemeField& field, const QString& value);

// The values FieldParse accepts, in words.
QString FieldAccepts(const SchemeField& field);

// What the editor's next save makes of this byte: the same byte, another one (a flag of 2
// becomes 1), or nothing when the save fails with the range error (a list byte beyond its
// entries). Weapon bytes are never rewritten by a save.
std::optional<std::uint8_t> FieldSavedAs(const SchemeField& field, std::uint8_t byte);
