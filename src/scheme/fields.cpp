/*
 * Describes scheme bytes as a table of fields, and turns a byte into text and text back into a
 * byte by the field's kind. The table is built once, on first use, with the weapon rows generated
 * from the weapon names; lookups by key go through an index over the same table. Hazard and ammo
 * bytes are mapped to list positions by functions of their own, so display and parsing convert
 * through positionOf and byteAt. Parsing refuses a number above the field's maximum, while
 * FieldDisplay and FieldSavedAs cap it.
 */
#include "scheme/fields.h"

#include "scheme/weapons.h"

#include <QHash>

namespace {

QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

// The key has to be lower case: FindSchemeField lowers the key it is asked for, so one with a
// capital letter would not be found. Spaces and hyphens both become underscores, so names that
// differ only there would share a key.
QString weaponKey(const QString& name)
{
    QString key = name.toLower();
    key.replace(u' ', u'_').replace(u'-', u'_');
    return key;
}

QList<SchemeField> buildFields()
{
    using K = FieldKind;
    // The number after the key is the byte's offset in the scheme, the one after the kind its
    // highest value. For a List the index of an entry is the byte itself ("Nuclear blast" is 1),
    // so reordering entries changes what is stored.
    QList<SchemeField> f{
        {"swap_time", 5, K::Number, 255, {}, "Swapping time (sec)"},
        {"retreat_time", 6, K::Number, 255, {}, "Retreat time (sec)"},
        {"rope_retreat_time", 7, K::Number, 255, {}, "Rope retreat time (sec)"},
        {"round_time_display", 8, K::Flag, 1, {}, "Display round time"},
        {"auto_replay", 9, K::Flag, 1, {}, "Automatic replays"},
        {"fall_damage", 10, K::Flag, 1, {}, "Fall damage"},
        {"artillery_mode", 11, K::Flag, 1, {}, "Artillery mode"},
        {"stockpiling",
         13,
         K::List,
         2,
         {"No stockpiling", "Stockpiling", "Anti-stockpiling"},
         "Stockpiling"},
        {"worm_select", 14, K::Flag, 1, {}, "Worm selection"},
        {"round_end",
         15,
         K::List,
         3,
         {"Drawn round", "Nuclear blast", "Energy reduction", "Nothing"},
         "Round end"},
        {"water_rise", 16, K::Number, 7, {}, "Rate of water rising"},
        {"weapon_crate_chance", 17, K::Number, 100, {}, "Weapon"},
        {"donor_cards", 18, K::Flag, 1, {}, "Donor cards"},
        {"health_crate_chance", 19, K::Number, 100, {}, "Health"},
        {"crate_energy", 20, K::Number, 255, {}, "Crate energy"},
        {"utility_crate_chance", 21, K::Number, 100, {}, "Utility"},
        {"hazards",
         MineTypeOffset,
         K::Hazards,
         5,
         {"Neither", "Just mines", "Just oil drums", "Both"},
         "Mines/drums"},
        {"mine_delay",
         23,
         K::List,
         4,
         {"0 seconds", "1 second", "2 seconds", "3 seconds", "random"},
         "Mine delay"},
        {"dud_mines", 24, K::Flag, 1, {}, "Dud mines"},
        {"worm_placement", 25, K::Flag, 1, {}, "Place worms at start"},
        {"worm_energy", 26, K::Number, 255, {}, "Worm energy"},
        {"turn_time", 27, K::Number, 255, {}, "Turn time (sec)"},
        {"round_time", 28, K::Number, 255, {}, "Round time (min)"},
        {"rounds_to_win", 29, K::Number, 255, {}, "Rounds to win match"},
        {"blood", 30, K::Flag, 1, {}, "Show blood"},
        {"aqua_sheep", 31, K::Flag, 1, {}, "Aqua sheep"},
        {"sheep_heaven", 32, K::Flag, 1, {}, "Sheep heaven"},
        {"indestructible_worms", 33, K::Flag, 1, {}, "Indestructible worms"},
        {"indestructible_land", 34, K::Flag, 1, {}, "Indestructible land"},
        {"upgraded_grenade", 35, K::Flag, 1, {}, "Grenade"},
        {"upgraded_shotgun", 36, K::Flag, 1, {}, "Shotgun"},
        {"upgraded_banana_bomb", 37, K::Flag, 1, {}, "Banana bomb"},
        {"upgraded_longbow", 38, K::Flag, 1, {}, "Longbow"},
        {"player_weapons", 39, K::Flag, 1, {}, "Player weapons"},
        {"super_weapons", 40, K::Flag, 1, {}, "Super weapons"},
    };
    const QStringList& ammo = WeaponValueEntries(K::Ammo);
    const QStringList& power = WeaponValueEntries(K::Power);
    const QStringList& delay = WeaponValueEntries(K::Delay);
    const QStringList& crate = WeaponValueEntries(K::Crate);
    for (int w = 0; w < WeaponCount; ++w) {
        const QString name = WeaponNames().at(w);
        const QString key = weaponKey(name);
        // Four bytes a slot, in the order of WeaponField: slot 2 starts at WeaponBase + 8 and has
        // its delay at WeaponBase + 10. The main window's byteOf computes the same offsets, so the
        // two must change together.
        const int base = WeaponBase + 4 * w;
        f.append({key + ".ammo", base, K::Ammo, 255, ammo, name + " ammo"});
        // Power bytes count from 0 but their texts from 1: the entries "1" to "80" stand for bytes
        // 0 to 79, hence the maximum of 79.
        f.append({key + ".power", base + 1, K::Power, 79, power, name + " power"});
        f.append({key + ".delay", base + 2, K::Delay, 9, delay, name + " delay"});
        f.append({key + ".crate", base + 3, K::Crate, 99, crate, name + " crate"});
    }
    return f;
}

// The list position the editor shows a byte at, -1 for none.
int positionOf(const SchemeField& field, std::uint8_t byte)
{
    switch (field.kind) {
    case FieldKind::Hazards:
        return HazardPositionOf(byte);
    case FieldKind::Ammo:
        return AmmoPositionOf(byte);
    // Here the byte is the position, if there is such an entry: of the five mine delays, byte 4 is
    // "random" and byte 5 gives -1.
    default:
        return byte < field.entries.size() ? byte : -1;
    }
}

// The way back from positionOf. The position must already lie within the field's entries, as it
// does in FieldParse; nothing here checks it.
std::uint8_t byteAt(const SchemeField& field, int position)
{
    switch (field.kind) {
    case FieldKind::Hazards:
        return HazardBytes.at(position);
    case FieldKind::Ammo:
        return AmmoByteOf(position);
    default:
        return std::uint8_t(position);
    }
}

} // namespace

const QStringList& WeaponValueEntries(FieldKind kind)
{
    // There is no "10", so from there on position and number differ: position 9 is "9", 10 is
    // "11", 98 is "99" and 99 is "infinite". The ammo list of the main window is filled in this
    // order and its row goes to AmmoByteOf, so the order must stay.
    static const QStringList ammo = numbers(0, 9) + numbers(11, 99) + QStringList{"infinite"};
    static const QStringList power = numbers(1, 80);
    static const QStringList delay = numbers(0, 9);
    static const QStringList crate = numbers(0, 99);
    static const QStringList none;
    switch (kind) {
    case FieldKind::Ammo:
        return ammo;
    case FieldKind::Power:
        return power;
    case FieldKind::Delay:
        return delay;
    case FieldKind::Crate:
        return crate;
    default:
        return none;
    }
}

const QList<SchemeField>& SchemeFields()
{
    static const QList<SchemeField> fields = buildFields();
    return fields;
}

// Null for an unknown key. Otherwise the pointer leads into the static table, so the caller must
// not delete it.
const SchemeField* FindSchemeField(const QString& key)
{
    // Holds indexes into the table. Should a key occur twice, the later row wins.
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> out;
        for (qsizetype i = 0; i < SchemeFields().size(); ++i)
            out.insert(SchemeFields()[i].key, i);
        return out;
    }();
    const auto found = index.constFind(key.toLower());
    return found == index.cend() ? nullptr : &SchemeFields()[*found];
}

QString FieldDisplay(const SchemeField& field, std::uint8_t byte)
{
    switch (field.kind) {
    case FieldKind::Flag:
        return byte ? QStringLiteral("on") : QStringLiteral("off");
    case FieldKind::Number:
        // Capped as FieldSavedAs caps it, so both give the same number: water_rise has a maximum
        // of 7, and a byte of 200 shows as "7".
        return QString::number(std::min<int>(byte, field.max));
    default: {
        const int position = positionOf(field, byte);
        return position < 0 ? QString() : field.entries.at(position);
    }
    }
}

std::optional<std::uint8_t> FieldParse(const SchemeField& field, const QString& value)
{
    const QString v = value.trimmed();
    switch (field.kind) {
    case FieldKind::Flag:
        if (v.compare("on", Qt::CaseInsensitive) == 0 || v == "1")
            return 1;
        if (v.compare("off", Qt::CaseInsensitive) == 0 || v == "0")
            return 0;
        return std::nullopt;
    case FieldKind::Number: {
        bool ok = false;
        // toInt takes a leading plus sign, so that is refused separately below. A number above the
        // maximum is refused, not capped: water_rise takes 7 but not 8. Empty text fails the
        // conversion.
        const int n = v.toInt(&ok, 10);
        if (!ok || n < 0 || n > field.max || v.startsWith(u'+'))
            return std::nullopt;
        return std::uint8_t(n);
    }
    default:
        // The index of the matching entry decides the byte: for power, "80" is entry 79 and gives
        // byte 79. For ammo, "10" matches no entry and ends as nullopt.
        for (int p = 0; p < field.entries.size(); ++p)
            if (field.entries[p].compare(v, Qt::CaseInsensitive) == 0)
                return byteAt(field, p);
        // A list of words also takes an entry's position, which no entry's text can be mistaken
        // for ("mine_delay=3" is "3 seconds"); a list of numbers takes only its numbers.
        if (field.kind == FieldKind::List || field.kind == FieldKind::Hazards) {
            bool ok = false;
            const int p = v.toInt(&ok, 10);
            if (ok && p >= 0 && p < field.entries.size() && !v.startsWith(u'+'))
                return byteAt(field, p);
        }
        return std::nullopt;
    }
}

QString FieldAccepts(const SchemeField& field)
{
    switch (field.kind) {
    case FieldKind::Flag:
        return QStringLiteral("on or off");
    case FieldKind::Number:
        return QStringLiteral("a whole number from 0 to %1").arg(field.max);
    case FieldKind::List:
    case FieldKind::Hazards:
        return QStringLiteral("one of \"%1\" (or its position, 0 to %2)")
            .arg(field.entries.join("\", \""))
            .arg(field.entries.size() - 1);
    case FieldKind::Ammo:
        return QStringLiteral("0 to 9, 11 to 99, or infinite");
    default:
        // Power, delay and crate come here, and their entries are not empty, as first and last
        // require. Power reads "1 to 80": the texts FieldParse matches, not the bytes 0 to 79.
        return QStringLiteral("%1 to %2").arg(field.entries.first(), field.entries.last());
    }
}

// Brings a byte into the form its field keeps: any nonzero flag becomes 1, and a number is capped
// at its maximum. A List byte without an entry has no such form and gives nullopt, while ammo,
// power, delay and crate bytes pass unchanged.
std::optional<std::uint8_t> FieldSavedAs(const SchemeField& field, std::uint8_t byte)
{
    switch (field.kind) {
    case FieldKind::Flag:
        return std::uint8_t(byte ? 1 : 0);
    case FieldKind::Number:
        return std::min<std::uint8_t>(byte, std::uint8_t(field.max));
    case FieldKind::List:
        if (byte < field.entries.size())
            return byte;
        return std::nullopt;
    case FieldKind::Hazards:
        return HazardBytes.at(HazardPositionOf(byte));
    default:
        return byte;
    }
}

QString FieldChangeText(const SchemeField& field, std::uint8_t from, std::uint8_t to)
{
    // FieldDisplay gives empty text for a byte without an entry. Mine delay going from byte 3 to
    // byte 9 thus reads "3 seconds", then "(blank)", instead of ending in nothing.
    const auto shown = [&](std::uint8_t byte) {
        const QString text = FieldDisplay(field, byte);
        return text.isEmpty() ? QStringLiteral("(blank)") : text;
    };
    return QStringLiteral("%1: %2 \u2192 %3").arg(field.text, shown(from), shown(to));
}
