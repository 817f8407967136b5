/*
 * Opens a scheme file dropped on the window or on a child widget that takes drops itself. An event
 * filter sees the drag events before those widgets do, and droppedScheme decides whether the data
 * names a single scheme file. mayOpen is asked during the drag and again at the drop, as its
 * answer can change in between.
 */
#include "editor/schemedrops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

// Gives an empty name for whatever cannot be opened as one scheme: two files at once, a URI that
// is no local file, another ending. The case of the ending does not matter.
FileName droppedScheme(const QMimeData* data)
{
    const QString uriList = QStringLiteral("text/uri-list");
    if (!data || !data->hasFormat(uriList))
        return {};
    const QList<QByteArray> uris = urisOfList(data->data(uriList));
    const std::optional<FileName> file =
        uris.size() == 1 ? localFileOfUri(uris.first()) : std::nullopt;
    if (!file || !file->lastPart().toLower().endsWith(".wsc"))
        return {};
    struct stat info
    {
    };
    // Only a folder is refused here; a name that stat cannot look up still passes.
    if (::stat(file->bytes().constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return *file;
}

SchemeDrops::SchemeDrops(QWidget* window, std::function<bool()> mayOpen,
                         std::function<void(const FileName&)> open)
    : QObject(window), m_window(window), m_mayOpen(std::move(mayOpen)), m_open(std::move(open))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Only children that exist and accept drops at this moment are watched.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->acceptDrops())
            child->installEventFilter(this);
}

bool SchemeDrops::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // The window takes or refuses every drag that enters it and every drop; a number box takes
    // dropped text, and only a scheme file dropped on it opens, as anywhere on the window.
    const bool onWindow = watched == m_window;
    // A child keeps each event that carries no scheme file, so plain text can still be dropped
    // into a number box.
    if (onWindow ? type == QEvent::DragMove
                 : droppedScheme(static_cast<QDropEvent*>(event)->mimeData()).isEmpty())
        return false;
    if (type == QEvent::Drop)
        drop(static_cast<QDropEvent*>(event));
    else
        takeDrag(static_cast<QDragMoveEvent*>(event));
    // Stops the event here, or a number box would go on to handle the scheme file's drop itself.
    return true;
}

void SchemeDrops::takeDrag(QDragMoveEvent* event)
{
    if (m_mayOpen() && !droppedScheme(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SchemeDrops::drop(QDropEvent* event)
{
    const FileName fileName = droppedScheme(event->mimeData());
    if (fileName.isEmpty() || !m_mayOpen()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop is answered before open runs from the event loop. The name is copied because the
    // event is gone by then.
    QTimer::singleShot(0, this, [this, fileName] { m_open(fileName); });
}
