#pragma once

#include "scheme/recovery.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QComboBox;
class QListWidget;
class QMainWindow;

// What each control of the window shows, by its name: the view a recovery record keeps, with
// text typed into a number box that is not a value yet.
using ControlView = QList<QPair<QString, QString>>;
ControlView shownView(QMainWindow* window);

// Runs edited after every change the user or the program makes to a control of the window.
void onEveryEdit(QMainWindow* window, const std::function<void()>& edited);

// Puts a kept view back into the controls: the weapon first (weaponPicked then shows its values
// from the scheme, so the weapon value lists are left as it sets them), then what each control
// showed. What is not a position or a state of its control is left as it is.
void showView(QMainWindow* window, const ControlView& view, QListWidget* weapons,
              const QList<QComboBox*>& weaponValues, const std::function<void()>& weaponPicked);

// The question that offers a record: what changed, and the text typed that is not a value yet.
QString describeRecord(QMainWindow* window, const RecoveryRecord& record);

// Each record of edits that a program which ended kept is offered, newest first (one of the
// scheme's file first), until one is recovered; records that could not be trusted
// (setAside) and a folder that cannot keep records are told once.
void offerKeptEdits(QMainWindow* window, QList<SetAsideRecord> setAside,
                    const std::function<void(const RecoveryStore::Found&)>& recover);
