#pragma once

#include <QFile>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The window as it is specified (form.tsv): the one copy of its controls' facts for every test.
struct FormRow
{
    QString name;
    QString kind;                       // the class
    QString group;                      // the parent it lies in
    int x = -1, y = -1, w = -1, h = -1; // -1: none (w -1 with a rectangle: as wide as the caption)
    QString caption;
    QString hint;
    int tag = 0;         // the byte it shows, 0 none
    int tab = 0;         // its place in the tab order, 0 none
    QStringList entries; // a spin edit's: its lowest and highest value
    QString heard;       // the name a screen reader hears it by

    bool placed() const { return x >= 0; }
};

// "0..3" stands for "0|1|2|3".
inline QStringList expandedEntries(const QString& written)
{
    QStringList out;
    if (written.isEmpty())
        return out;
    for (const QString& part : written.split(u'|')) {
        const QStringList ends = part.split(QStringLiteral(".."));
        bool fromOk = false, toOk = false;
        const int from = ends.value(0).toInt(&fromOk), to = ends.value(1).toInt(&toOk);
        if (ends.size() == 2 && fromOk && toOk)
            for (int i = from; i <= to; ++i)
                out << QString::number(i);
        else
            out << part;
    }
    return out;
}

// Every line of the table, in its order: the client area, the controls, the menu's entries.
inline const QList<FormRow>& formTable()
{
    static const QList<FormRow> rows = [] {
        QList<FormRow> out;
        QFile table(QStringLiteral(ZSE_FORM_TABLE));
        if (!table.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", ZSE_FORM_TABLE);
            std::abort();
        }
        const auto number = [](const QString& cell) { return cell == u'-' ? -1 : cell.toInt(); };
        for (const QString& line : QString::fromUtf8(table.readAll()).split(u'\n')) {
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QStringList c = line.split(u'\t');
            if (c.size() != 13) {
                std::fprintf(stderr, "%s: not 13 cells: %s\n", ZSE_FORM_TABLE, qPrintable(line));
                std::abort();
            }
            FormRow row{c[0],          c[1],         c[2], number(c[3]), number(c[4]),
                        number(c[5]),  number(c[6]), c[7], c[8],         c[9].toInt(),
                        c[10].toInt(), {},           c[12]};
            row.entries = c[1] == QLatin1String("TSpinEdit") ? c[11].split(QStringLiteral(".."))
                                                             : expandedEntries(c[11]);
            out << row;
        }
        return out;
    }();
    return rows;
}

// The window's own components: every line but the client area's.
inline QList<FormRow> formControls()
{
    QList<FormRow> out;
    for (const FormRow& row : formTable())
        if (row.group != u'-')
            out << row;
    return out;
}

// The controls of one class, in the table's order.
inline QList<FormRow> formControls(const QString& kind)
{
    QList<FormRow> out;
    for (const FormRow& row : formControls())
        if (row.kind == kind)
            out << row;
    return out;
}

inline FormRow formRow(const QString& name)
{
    for (const FormRow& row : formTable())
        if (row.name == name)
            return row;
    std::fprintf(stderr, "%s holds no %s\n", ZSE_FORM_TABLE, qPrintable(name));
    std::abort();
}

// The size of the window's client area.
inline QSize formClientSize()
{
    const FormRow client = formRow(QStringLiteral("centralwidget"));
    return {client.w, client.h};
}

// The controls in tab order.
inline QStringList formTabOrder()
{
    QList<FormRow> placed;
    for (const FormRow& row : formControls())
        if (row.tab > 0)
            placed << row;
    std::sort(placed.begin(), placed.end(),
              [](const FormRow& a, const FormRow& b) { return a.tab < b.tab; });
    QStringList out;
    for (const FormRow& row : placed) {
        if (row.tab != out.size() + 1) { // a place twice or a place left out
            std::fprintf(stderr, "%s: %s is not at tab place %lld\n", ZSE_FORM_TABLE,
                         qPrintable(row.name), static_cast<long long>(out.size() + 1));
            std::abort();
        }
        out << row.name;
    }
    return out;
}
