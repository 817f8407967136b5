#include "toolkit/accessibility.h"

#include "toolkit/messagedlg.h"
#include "toolkit/spinedit.h"

#include <QAbstractItemView>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// A caption without its mnemonic marks: "&Yes" reads "Yes", "&&" reads "&".
QString withoutMnemonics(QString caption)
{
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == u'&')
            caption.remove(i, 1); // the character after it stays, "&&" leaves one "&"
    return caption;
}

class AccessibleSpinEdit : public QAccessibleWidget, public QAccessibleValueInterface
{
  public:
    explicit AccessibleSpinEdit(TSpinEdit* spin) : QAccessibleWidget(spin, QAccessible::SpinBox) {}

    TSpinEdit* spin() const { return static_cast<TSpinEdit*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return spin()->text();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return spin()->Value(); }
    void setCurrentValue(const QVariant& value) override { spin()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return spin()->MaxValue(); }
    QVariant minimumValue() const override { return spin()->MinValue(); }
    QVariant minimumStepSize() const override { return spin()->Increment(); }
};

class AccessibleMessageBox : public QAccessibleWidget
{
  public:
    explicit AccessibleMessageBox(TMessageDialog* box)
        : QAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* box = static_cast<const TMessageDialog*>(widget());
        if (t == QAccessible::Name)
            return box->windowTitle();
        if (t == QAccessible::Description)
            return box->text();
        return QAccessibleWidget::text(t);
    }
};

// A drop-down list named after its label, as on other platforms (Qt names it after the entry it
// shows on Linux); its value is the entry, and its one child the list it opens.
class AccessibleDropDown : public QAccessibleWidget
{
  public:
    explicit AccessibleDropDown(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* toolkitInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("TSpinEdit"))
        return new AccessibleSpinEdit(static_cast<TSpinEdit*>(object));
    if (className == QLatin1String("QComboBox"))
        return new AccessibleDropDown(static_cast<QComboBox*>(object));
    if (className == QLatin1String("TMessageDialog"))
        return new AccessibleMessageBox(static_cast<TMessageDialog*>(object));
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(toolkitInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void exposeToScreenReaders(QWidget* window)
{
    installAccessibleInterfaces();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (QWidget* buddy = label->buddy()) {
            const QString name = withoutMnemonics(label->text());
            buddy->setAccessibleName(name);
            if (auto* spin = qobject_cast<TSpinEdit*>(buddy))
                spin->edit()->setAccessibleName(name);
        }
    }
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        group->setAccessibleName(withoutMnemonics(group->title()));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const QString hint = control->property("Hint").toString();
        if (hint.isEmpty())
            continue;
        const QString shown = hint.mid(hint.indexOf(u'|') + 1); // the part a status bar shows
        control->setAccessibleDescription(shown);
        if (auto* spin = qobject_cast<TSpinEdit*>(control))
            spin->edit()->setAccessibleDescription(shown);
    }
}
