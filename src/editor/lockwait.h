#pragma once

#include "scheme/filename.h"
#include "scheme/safefile.h"

#include <QList>

#include <functional>

class QAction;

// Saves the scheme to the file as Document::save does, without freezing the window while
// another program holds the file's lock: the window goes on drawing and its menus open, but
// the file commands are off and the pointer is busy until the lock is taken. saving is true
// while the save is under way, so that nothing can start a second save or close the window.
FileResult saveWithoutFreezing(const FileName& fileName, const QList<QAction*>& fileCommands,
                               bool& saving, const std::function<bool()>& mayWrite);
