"""The window as it is specified (tests/common/form.tsv), for the tests that walk it."""

import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common", "form.tsv")
COLUMNS = ("name", "kind", "group", "x", "y", "w", "h", "caption", "hint", "tag", "tab",
           "entries", "heard")


def rows():
    """Every line of the table as a dict, in the table's order."""
    out = []
    with open(TABLE, encoding="utf-8") as table:
        for line in table.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != len(COLUMNS):
                raise ValueError("%s: not %d cells: %r" % (TABLE, len(COLUMNS), line))
            row = dict(zip(COLUMNS, cells))
            row["tag"], row["tab"] = int(row["tag"]), int(row["tab"])
            out.append(row)
    return out


def without_mnemonics(caption):
    """A caption as it is read: "E&xit" reads "Exit", "&&" reads "&"."""
    out, i = [], 0
    while i < len(caption):
        if caption[i] == "&":
            i += 1
        if i < len(caption):
            out.append(caption[i])
        i += 1
    return "".join(out)


def client_size():
    """The width and height of the window's client area."""
    client = next(r for r in rows() if r["name"] == "centralwidget")
    return int(client["w"]), int(client["h"])
