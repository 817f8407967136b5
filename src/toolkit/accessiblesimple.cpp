#include "toolkit/accessiblesimple.h"

#include "toolkit/spinedit.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDialog>

namespace {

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

// A message box reads as an alert named by its title and described by its text, which the box
// keeps as its description. The label that shows the text is left out: a screen reader would
// read the text twice.
class AccessibleMessageBox : public QAccessibleWidget
{
  public:
    explicit AccessibleMessageBox(QDialog* box) : QAccessibleWidget(box, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->windowTitle();
        if (t == QAccessible::Description)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return int(shownChildren().indexOf(child));
    }

  private:
    QList<QAccessibleInterface*> shownChildren() const
    {
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && child->object() &&
                child->object()->objectName() != QLatin1String("Message"))
                children << child;
        }
        return children;
    }
};

} // namespace

QAccessibleInterface* simpleWidgetInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("TSpinEdit"))
        return new AccessibleSpinEdit(static_cast<TSpinEdit*>(object));
    // The box's own class is not needed here: it would tie the box to its screen-reader side.
    if (className == QLatin1String("TMessageDialog"))
        return new AccessibleMessageBox(static_cast<QDialog*>(object));
    return nullptr;
}
