#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The application's current hint: the "Hint" of whatever the mouse points at, shown in a status
// bar instead of a tooltip. It is worked out anew each time the program has handled all waiting
// input and whenever the highlighted menu item changes; hintChanged() fires only on a new text.
class THintTracker : public QObject
{
    Q_OBJECT

  public:
    // The one tracker of the application, created and hooked into the event loop on first use.
    static THintTracker* instance();

    QString hint() const { return m_hint; }

    // The first non-empty "Hint" on the widget or, going outward, the widgets that enclose it
    // up to its window; only the part after the first "|" counts.
    static QString hintOf(const QWidget* widget);
    static QString hintOf(const QAction* action);

    // Works the hint out from the pointer's position or the open menu now.
    void refresh();

  signals:
    void hintChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void menuHovered(QAction* action);
    void menuClosed();

  private:
    THintTracker();
    void setHint(const QString& hint);
    void watchMenu(QMenu* menu);
    static const QMenuBar* highlightedMenuBar();

    QString m_hint;
    bool m_menuClosed = false; // a menu closed since the menu bar last had no title highlighted
};
