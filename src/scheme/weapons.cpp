/*
 * Turns stored ammo and hazard bytes into list positions, and ammo positions back into bytes,
 * beside the table of weapon names. The two ammo functions undo each other for bytes 0 to 99, but
 * a byte of 100 or more comes back as 10.
 */
#include "scheme/weapons.h"

#include <algorithm>

const QStringList& WeaponNames()
{
    static const QStringList names{
        "Bazooka",      "Homing missile", "Mortar",        "Grenade",      "Cluster bomb",
        "Skunk",        "Petrol bomb",    "Banana bomb",   "Handgun",      "Shotgun",
        "Uzi",          "Minigun",        "Longbow",       "Airstrike",    "Napalm strike",
        "Mine",         "Dragon punch",   "Fire punch",    "Kamikaze",     "Prod",
        "Axe",          "Blowtorch",      "Drill",         "Girder",       "Ninja rope",
        "Parachute",    "Bungee rope",    "Teleport",      "Dynamite",     "Sheep",
        "Baseball bat", "Flame thrower",  "Homing pigeon", "Mad cow",      "Holy hand-grenade",
        "Old woman",    "Sheep launcher", "Super sheep",   "Mole bomb",    "Jet pack",
        "Low gravity",  "Laser sight",    "Fast walk",     "Invisibility", "Double damage",
    };
    return names;
}

int AmmoPositionOf(std::uint8_t byte)
{
    if (byte == AmmoInfiniteByte || byte >= 100)
        return AmmoInfiniteIndex;
    // Closes the gap left by 10: byte 11 gives position 10, and 99 gives 98, just below the
    // infinite entry.
    return byte > AmmoInfiniteByte ? byte - 1 : byte;
}

std::uint8_t AmmoByteOf(int position)
{
    if (position == AmmoInfiniteIndex)
        return AmmoInfiniteByte;
    return std::uint8_t(position >= 10 ? position + 1 : position);
}

int HazardPositionOf(std::uint8_t byte)
{
    const auto* found = std::find(HazardBytes.begin(), HazardBytes.end(), byte);
    // Byte 5 gives 3, while byte 3, not in the table, gives 0 just as byte 0 does.
    return found == HazardBytes.end() ? 0 : int(found - HazardBytes.begin());
}
