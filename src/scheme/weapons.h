#pragma once

#include <QStringList>

#include <array>
#include <cstdint>

// How the editor's lists show the weapon slots and the hazards byte: list positions against
// byte values, each one table.

// The weapon names in slot order: slot w is the w-th entry of the weapon list.
const QStringList& WeaponNames();

constexpr int AmmoInfiniteIndex = 99; // the ammo list's "infinite", stored as byte 10
constexpr int AmmoInfiniteByte = 10;

// Ammo: the list has no "10"; 10 and 100..255 show as "infinite".
int AmmoPositionOf(std::uint8_t byte);
std::uint8_t AmmoByteOf(int position);

// Hazards at offset 22: positions 0..3 are bytes 0, 1, 2, 5; any other byte shows position 0.
constexpr std::array<std::uint8_t, 4> HazardBytes{0, 1, 2, 5};
int HazardPositionOf(std::uint8_t byte);
