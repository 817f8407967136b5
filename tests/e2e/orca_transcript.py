"""Drives the editor with the keyboard while Orca reads it, run by test_orca.sh, and compares what
Orca says after each step with the transcript below.

Usage: orca_transcript.py ORCA_DEBUG_FILE SCHEME_FILE. The editor has the keyboard focus on its
first control and shows SCHEME_FILE. Each step waits, with a deadline, until Orca has said its
words; prints what differs and exits 1 on a failure.
"""

import os
import re
import string
import subprocess
import sys
import time

# The window as it is specified: each control's hint comes from there.
sys.dont_write_bytecode = True  # nothing compiled is left beside the tests
import form  # noqa: E402

HINTS = {row["name"]: row["hint"] for row in form.rows()}


def said(name):
    """A control's hint as Orca says it: with a full stop, unless it ends in punctuation."""
    hint = HINTS[name]
    return hint if hint[-1] in string.punctuation else hint + "."


# An utterance, with what Orca adds after it: a voice, or its speech settings, alone or in a list.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+| ?\{.*\}| ?\[\{.*\}\])?$")
# How long a step waits for Orca's words: a step that goes wrong waits this long.
DEADLINE = float(os.environ.get("ORCA_STEP_DEADLINE", "15"))

# Keys, then every utterance Orca makes for them, in order. The scheme is lib.sh's write_scheme,
# where weapon w has ammo w % 9, power w and delay w % 10; test_orca.sh blanks the grenade's crate
# and the mine delay.
SPIN_HINT = said("spnWeaponProb")
# test_orca.sh leaves the mine delay's list blank; Down then picks its first entry.
MINE_HINT = said("cmbMineDelay")
MINE_DELAY = ["Timings panel.", "Mine delay combo box.", "0 seconds.", MINE_HINT]
TRANSCRIPT = [
    # The Tab walk over the first controls.
    (["Tab"], ["Automatic replays check box not checked.", said("chkAutoReplay")]),
    (["Tab"], ["Fall damage check box not checked.", said("chkFallDamage")]),
    (["Tab"], ["Artillery mode check box not checked.", said("chkArtilleryMode")]),
    (["Tab"], ["Worm selection check box not checked.",
               said("chkWormSelect")]),
    (["Tab"], ["Donor cards check box not checked.",
               said("chkDonorCards")]),
    (["Tab"], ["Dud mines check box not checked.", said("chkDudMines")]),
    (["Tab"], ["Place worms at start check box not checked.",
               said("chkWormPlacement")]),
    (["Tab"], ["Show blood check box not checked.", said("chkBlood")]),
    (["Tab"], ["Aqua sheep check box not checked.", said("chkAquaSheep")]),
    (["Tab"], ["Sheep heaven check box not checked."]),
    (["Tab"], ["Indestructible worms check box not checked.", said("chkIndWorms")]),
    (["Tab"], ["Indestructible land check box not checked.", said("chkIndLand")]),
    # A spin edit once, with its label, role and value; a step says the new value alone; leaving
    # says nothing of a selection.
    (["Tab"], ["Crate drop probabilities panel.", "Weapon 99 spin button.", SPIN_HINT]),
    (["Up"], ["100"]),
    (["Tab"], ["Health 1 spin button.",
               said("spnHealthProb")]),
    (["Tab"], ["Utility 100 spin button.",
               said("spnUtilityProb")]),
    # The weapon list says the weapon it is on, and each weapon the arrows move to; nothing of
    # the value lists that follow it.
    (["Tab"], ["Weapon editor panel.", "Weapons.", "List with 45 items.", "Bazooka."]),
    (["Down"], ["Homing missile."]),
    (["Down"], ["Mortar."]),
    (["Down"], ["Grenade."]),
    # Each value list says its entry, a pick the new one, a list without one that it is blank.
    (["Tab"], ["Ammo combo box.", "3.", said("cmbAmmo")]),
    (["Down"], ["4"]),
    (["Tab"], ["Power combo box.", "4.",
               said("cmbPower")]),
    (["Tab"], ["Delay combo box.", "3.", said("cmbDelay")]),
    (["Tab"], ["Crate combo box.", "blank.", said("cmbCrate")]),
    (["shift+Tab"], ["Delay combo box.", "3.", said("cmbDelay")]),
    (["shift+Tab"], ["Power combo box.", "4.",
                     said("cmbPower")]),
    (["shift+Tab"], ["Ammo combo box.", "4.", said("cmbAmmo")]),
    (["shift+Tab"], ["Weapons.", "List with 45 items.", "Grenade."]),
    (["shift+Tab"], ["Crate drop probabilities panel.", "Utility 100 spin button.",
                     said("spnUtilityProb")]),
    (["shift+Tab"], ["Health 1 spin button.",
                     said("spnHealthProb")]),
    (["shift+Tab"], ["Weapon 100 spin button.", SPIN_HINT]),
    # Typed digits are new values; Save with one out of range opens the range-error box, read
    # once and then its button.
    (["9"], ["9"]),
    (["9"], ["99"]),
    (["9"], ["999"]),
    (["alt+f"], ["Open...", said("OpenItem")]),
    (["s"], ["alert Zarnock Scheme Editor.", "Range check error.", "OK push button."]),
    (["Return"], ["Scheme Editor frame.", "Crate drop probabilities panel.",
                  "Weapon 999 spin button.", SPIN_HINT]),
    (["Up"], ["100"]),
    # Closing meets the list that a byte of the file left blank: after the box the focus is on it.
    (["alt+x"], ["alert Zarnock Scheme Editor.", "Range check error.", "OK push button."]),
    (["Return"], ["Scheme Editor frame.", "Timings panel.", "Mine delay combo box.", "blank.",
                  MINE_HINT]),
    (["Down"], ["0 seconds"]),
    # The close question, read once; Escape keeps the window.
    (["alt+x"], ["alert Warning.", "Do you want to save your changes?", "Yes push button."]),
    (["Escape"], ["Scheme Editor frame."] + MINE_DELAY),
    # The About box is read whole, the address too.
    (["alt+h"], ["About..."]),
    (["Return"], ["About dialog Zarnock Scheme Editor Version 1.1  (24/03/1999) %s Email any "
                  "bugs or comments to: %s." % (os.environ["ZSE_ABOUT_NOTICE"],
                                                os.environ["ZSE_ABOUT_CONTACT"]),
                  "OK push button."]),
    (["Return"], ["Scheme Editor frame."] + MINE_DELAY),
    # A menu entry with a shortcut says it.
    (["alt+f"], ["Open...", said("OpenItem")]),
    (["Down"], ["Save...", said("SaveItem")]),
    (["Down"], ["Save As...", said("SaveAsItem")]),
    (["Down"], ["Exit Alt+X.", said("ExitItem")]),
    (["Escape"], ["File."]),
    (["Escape"], MINE_DELAY),
    # The file dialog reads no caption alone.
    (["alt+f"], ["Open...", said("OpenItem")]),
    (["Up"], ["Exit Alt+X.", said("ExitItem")]),
    (["Up"], ["Save As...", said("SaveAsItem")]),
    (["Return"], ["Save As dialog.", "File name: text."]),
    (["Escape"], ["Scheme Editor frame."] + MINE_DELAY),
]
# What Orca says last as the window opens on its first control: the test starts from there.
OPENED = ["Display round time check box not checked.", said("chkRoundTimeDisp")]


def spoken(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        return [m.group(1) for m in map(SPOKEN.search, f) if m]


def press(keys):
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)


def heard_after(log, before, expected):
    """What Orca said after its first `before` utterances, once it is `expected` or the deadline
    has passed."""
    deadline = time.monotonic() + DEADLINE
    while True:
        heard = spoken(log)[before:]
        if heard == expected or time.monotonic() > deadline:
            return heard
        time.sleep(0.05)


def main():
    log = sys.argv[1]
    deadline = time.monotonic() + 60
    while spoken(log)[-len(OPENED):] != OPENED:
        if time.monotonic() > deadline:
            print("FAIL: Orca never said %r as the window opened; it said %r"
                  % (OPENED, spoken(log)), file=sys.stderr)
            sys.exit(1)
        time.sleep(0.05)
    failed = 0
    for keys, expected in TRANSCRIPT:
        before = len(spoken(log))
        press(keys)
        heard = heard_after(log, before, expected)
        if heard != expected:
            failed += 1
            print("FAIL: after %s Orca said\n  %r\n  expected\n  %r"
                  % ("+".join(keys), heard, expected), file=sys.stderr)
    if failed:
        print("FAIL: %d of %d steps" % (failed, len(TRANSCRIPT)), file=sys.stderr)
        sys.exit(1)
    print("PASS: %d steps" % len(TRANSCRIPT))


main()
