/*
 * Turns the window's controls into pairs of name and text and back, and offers the edits that an
 * ended program left in recovery records. shownView and showView must agree on the text for each
 * type of control: 1 or 0 for a check box, the text as typed for a number box, the position for a
 * list. offerKeptEdits goes through the records found, asks about them with the text from
 * describeRecord and hands the one chosen to recover. Each record found ends up recovered,
 * discarded or released.
 */
#include "editor/keptedits.h"

#include "scheme/document.h"
#include "scheme/fields.h"
#include "scheme/filename.h"
#include "scheme/scheme.h"
#include "toolkit/components.h"
#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>

ControlView shownView(QMainWindow* window)
{
    ControlView view;
    // A list with nothing chosen is kept as -1, which showView accepts again for a combo box.
    // Components of other types are passed over.
    for (QObject* component : ownedComponents(window)) {
        QString value;
        if (auto* check = qobject_cast<QCheckBox*>(component))
            value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            value = spin->text();
        else if (auto* list = qobject_cast<QComboBox*>(component))
            value = QString::number(list->currentIndex());
        else if (auto* weapons = qobject_cast<QListWidget*>(component))
            value = QString::number(weapons->currentRow());
        else
            continue;
        // The text is cut to the record's limit, so a very long paste into a number box comes back
        // shortened.
        view.append({component->objectName(), value.left(RecoveryViewTextLimit)});
    }
    return view;
}

// The window is the context of each connection, so the calls stop when it is destroyed. Changes
// made by the program count too, so filling the controls from code also runs edited.
void onEveryEdit(QMainWindow* window, const std::function<void()>& edited)
{
    for (QObject* component : ownedComponents(window)) {
        if (auto* check = qobject_cast<QCheckBox*>(component))
            QObject::connect(check, &QCheckBox::toggled, window, edited);
        else if (auto* spin = qobject_cast<TSpinEdit*>(component))
            QObject::connect(spin->edit(), &QLineEdit::textChanged, window, edited);
        else if (auto* list = qobject_cast<QComboBox*>(component)) {
            QObject::connect(list, &QComboBox::currentIndexChanged, window, edited);
            // Picking the entry already chosen sends activated but not currentIndexChanged.
            // Picking another entry sends both, so edited runs twice and must bear that.
            QObject::connect(list, &QComboBox::activated, window, edited);
        } else if (auto* weapons = qobject_cast<QListWidget*>(component))
            QObject::connect(weapons, &QListWidget::currentRowChanged, window, edited);
    }
}

void showView(QMainWindow* window, const ControlView& view, QListWidget* weapons,
              const QList<QComboBox*>& weaponValues, const std::function<void()>& weaponPicked)
{
    // Of two pairs with the same name the later one counts.
    QHash<QString, QString> shown;
    for (const auto& [name, value] : view)
        shown.insert(name, value);
    // With 3 entries, -1 to 2 are positions; 3, text that is no number and a name missing from the
    // view all give nothing, and the control is left alone.
    const auto position = [&](const QString& name, int count) -> std::optional<int> {
        bool number = false;
        const int at = shown.value(name).toInt(&number);
        return number && at >= -1 && at < count ? std::optional(at) : std::nullopt;
    };
    // Unlike the combo boxes below, the weapon list is not cleared by a kept -1: the current
    // weapon stays.
    if (const auto row = position(weapons->objectName(), weapons->count()); row && *row >= 0) {
        weapons->setCurrentRow(*row);
        // Has to run before the loop below, so that text kept from a number box replaces whatever
        // this call puts there.
        weaponPicked();
    }
    for (QObject* component : ownedComponents(window)) {
        if (!shown.contains(component->objectName()))
            continue;
        const QString value = shown.value(component->objectName());
        if (auto* check = qobject_cast<QCheckBox*>(component)) {
            if (value == QLatin1String("0") || value == QLatin1String("1"))
                check->setChecked(value == QLatin1String("1"));
        } else if (auto* spin = qobject_cast<TSpinEdit*>(component)) {
            // Set as text and not as a value, so that unfinished typing comes back just as it was.
            spin->edit()->setText(value);
        } else if (auto* list = qobject_cast<QComboBox*>(component)) {
            if (weaponValues.contains(list))
                continue;
            if (const auto at = position(list->objectName(), list->count()))
                list->setCurrentIndex(*at);
        }
    }
}

QString describeRecord(QMainWindow* window, const RecoveryRecord& record)
{
    QStringList lines;
    for (const SchemeField& field : SchemeFields())
        if (record.scheme[field.offset] != record.snapshot[field.offset])
            lines << FieldChangeText(field, record.snapshot[field.offset],
                                     record.scheme[field.offset]);
    // Text typed into a number box that is not a value yet, a pasted control character escaped.
    for (const auto& [name, value] : record.view) {
        const auto* spin = window->findChild<TSpinEdit*>(name);
        // Only a tag from 1 to SchemeSize - 1 names a scheme byte that the typed text can be
        // listed under.
        if (!spin || tagOf(spin) < 1 || tagOf(spin) >= SchemeSize)
            continue;
        const std::optional<int> number = TSpinEdit::parseInteger(value);
        // A number from 0 to 255 fits its byte and is left to the comparison above; 300 does not
        // fit and is listed as typed.
        if (number && *number >= 0 && *number <= 255)
            continue;
        for (const SchemeField& field : SchemeFields())
            if (field.offset == tagOf(spin))
                lines << QStringLiteral("%1: \"%2\" typed").arg(field.text, shownText(value));
    }
    constexpr int MostLines = 12;
    if (lines.size() > MostLines) {
        // The last line is given up for the count: 15 changes show 11 lines and "and 4 more",
        // while exactly 12 are all shown.
        const qsizetype more = lines.size() - (MostLines - 1);
        lines = lines.mid(0, MostLines - 1);
        lines << QStringLiteral("and %1 more").arg(more);
    }
    const QString file =
        record.fileName.isEmpty() ? QStringLiteral("a new scheme") : shownName(record.fileName);
    const QString when = QDateTime::fromMSecsSinceEpoch(record.savedAtMs)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Both texts go in with one arg call, so a %2 in the file's name stays as it is.
    QString text = QStringLiteral("Edits to %1 were kept when the program ended (last changed %2):")
                       .arg(file, when);
    for (const QString& line : lines)
        text += QStringLiteral("\n    ") + line;
    return text + QStringLiteral(
                      "\n\nRecover them? No discards them; Cancel keeps them for a later start.");
}

void offerKeptEdits(QMainWindow* window, QList<SetAsideRecord> setAside,
                    const std::function<void(const RecoveryStore::Found&)>& recover)
{
    QList<RecoveryStore::Found> found = Document::recovery().endedRecords(&setAside);
    // A session's copy of an unchanged window is for the session to restore.
    found.removeIf([](const RecoveryStore::Found& one) {
        // A record taken out of the list is released here, since the loop below no longer sees it.
        if (!one.record.changed)
            Document::recovery().release(one.id);
        return !one.record.changed;
    });
    // The file the program was started with comes first.
    const QByteArray opened = SchemeFileName.bytes();
    // The partition is stable, so within both groups the records stay in the order the store gave.
    // Without an open file nothing moves.
    std::stable_partition(found.begin(), found.end(), [&](const RecoveryStore::Found& one) {
        return !opened.isEmpty() && one.record.fileName == opened;
    });
    // Collects what has to be told once. The first question carries it, or a box of its own at the
    // end if no question was asked.
    QString notice;
    if (const FileResult& kept = Document::recovery().result(); !kept)
        notice = QStringLiteral("Edits cannot be kept for recovery in %1: %2.")
                     .arg(shownName(Document::recovery().folderPath()), kept.error);
    if (!setAside.isEmpty()) {
        if (!notice.isEmpty())
            notice += QStringLiteral("\n\n");
        notice += QStringLiteral("Recovery records that could not be trusted were set aside:");
        for (const SetAsideRecord& record : setAside)
            notice += QStringLiteral("\n    %1: %2").arg(shownName(record.name), record.why);
    }
    // Means that no more records are offered, not that one was restored: Cancel sets it too.
    bool recovered = false;
    for (const RecoveryStore::Found& one : std::as_const(found)) {
        if (recovered) {
            // Records not offered any more are released and not discarded, so their edits are
            // kept.
            Document::recovery().release(one.id);
            continue;
        }
        QString text = describeRecord(window, one.record);
        // The exchange empties the notice, so later questions and the box at the end do not repeat
        // it.
        if (!notice.isEmpty())
            text = std::exchange(notice, QString()) + QStringLiteral("\n\n") + text;
        switch (MessageDlg(text, TMsgDlgType::Warning,
                           {TMsgDlgBtn::Yes, TMsgDlgBtn::No, TMsgDlgBtn::Cancel})) {
        case TMsgDlgBtn::Yes:
            recover(one);
            recovered = true;
            break;
        case TMsgDlgBtn::No:
            Document::recovery().discard(one.id);
            break;
        default:
            // A stray key loses nothing: this record and the rest wait for a later start.
            Document::recovery().release(one.id);
            recovered = true;
            break;
        }
    }
    // Still filled only when there was no record to ask about.
    if (!notice.isEmpty())
        MessageDlg(notice, TMsgDlgType::Warning, {TMsgDlgBtn::OK});
}
