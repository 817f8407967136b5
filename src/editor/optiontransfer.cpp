/*
 * Carries option values between the window's controls and the scheme's bytes, in both directions
 * along the same binding: a control's tag is the offset of its byte, and a tag below 1 binds
 * nothing. showOptions fills the controls and transferOptions reads them back. The hazards list is
 * handled apart, because its positions are turned into bytes and back through a table.
 */
#include "editor/optiontransfer.h"

#include "scheme/fields.h"
#include "scheme/weapons.h"
#include "toolkit/components.h"
#include "toolkit/rangeerror.h"
#include "toolkit/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>

void setItemIndex(QComboBox* list, int position)
{
    // With 5 entries, 4 selects the last one and 5 selects nothing.
    list->setCurrentIndex(position < list->count() ? position : -1);
}

void showOptions(QMainWindow* window, const TScheme& scheme, QComboBox* hazards)
{
    for (QObject* component : ownedComponents(window)) {
        const int tag = tagOf(component);
        if (tag < 1)
            continue;
        // A tag of SchemeSize or more fails the check instead of reading past the scheme's end.
        const std::uint8_t byte = scheme[RangeChecked(tag, 0, SchemeSize - 1)];
        if (auto* check = qobject_cast<QCheckBox*>(component))
            check->setChecked(byte != 0);
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            spin->setValue(byte);
        else if (auto* list = qobject_cast<QComboBox*>(component))
            setItemIndex(list, byte);
    }
    hazards->setCurrentIndex(HazardPositionOf(scheme[MineTypeOffset]));
}

// Values are written one by one: when a strict call raises the error, the controls visited before
// the bad one are already in the scheme passed in.
bool transferOptions(QMainWindow* window, TScheme& into, bool strict, const QComboBox* hazardList)
{
    // Strict, the first value out of range raises the range error; otherwise its byte keeps
    // what it held, and the answer says that not every value could be taken.
    bool all = true;
    const auto checked = [&](int value, int low, int high, const QWidget* control) {
        if (strict || (value >= low && value <= high))
            return RangeChecked(value, low, high, control);
        all = false;
        // -1 can mark a value not taken because every range checked here starts at 0. Without
        // strict, 300 in a number box gives -1 and the answer false.
        return -1;
    };
    for (QObject* component : ownedComponents(window)) {
        const int tag = tagOf(component);
        if (tag < 1)
            continue;
        int value;
        if (auto* check = qobject_cast<QCheckBox*>(component))
            value = check->isChecked() ? 1 : 0;
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            value = checked(spin->Value(), 0, 255, spin);
        else if (auto* list = qobject_cast<QComboBox*>(component))
            value = checked(list->currentIndex(), 0, 255, list);
        else
            continue;
        const int offset = checked(tag, 0, SchemeSize - 1, qobject_cast<QWidget*>(component));
        if (value >= 0 && offset >= 0)
            into[offset] = std::uint8_t(value);
    }
    // A hazards list with nothing chosen has position -1: strict that raises the error, otherwise
    // the byte stays.
    const int hazards = checked(hazardList->currentIndex(), 0, 255, hazardList);
    if (hazards >= 0)
        into[MineTypeOffset] = HazardBytes.at(hazards);
    return all;
}
