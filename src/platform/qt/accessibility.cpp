/*
 * Presents the program's forms and their controls to assistive technology through Qt's
 * accessibility interfaces. InstallAccessibility registers MakeInterface, which picks an interface
 * class by the kind of widget. The control classes share ControlAccessible, which adds the prompt,
 * the client area and the busy mode to what Qt reports. Forms and group boxes take their children
 * from ChildWidgets, and radio buttons placed directly on a form move under one grouping that
 * GroupOf keeps per form. BusyChanged and AnnounceCaption send the events that tell a listener to
 * ask again.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <map>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// Null for a null widget and for one whose top-level window is no form, such as a control of a
// message box.
FormWidget* FormWidgetOf(const QWidget* widget)
{
    return widget == nullptr ? nullptr : dynamic_cast<FormWidget*>(widget->window());
}

TControl* ControlOfWidget(const QWidget* widget)
{
    FormWidget* window = FormWidgetOf(widget);
    return window == nullptr ? nullptr : ControlOf(window->Form(), widget);
}

// The search goes on behind the character that followed the removed '&', so a doubled one leaves a
// single one: "&Save && exit" becomes "Save & exit". A lone '&' at the very end stays.
QString WithoutMnemonic(QString text)
{
    for (qsizetype at = text.indexOf('&'); at >= 0 && at + 1 < text.size(); at = text.indexOf('&', at + 1))
        text.remove(at, 1);
    return text;
}

// A radio button placed directly on a form: its group is presented as one grouping, named by its prompt.
bool IsGroupedRadio(const QWidget* widget)
{
    return qobject_cast<const QRadioButton*>(widget) != nullptr &&
           dynamic_cast<const FormWidget*>(widget->parentWidget()) != nullptr;
}

// Declared ahead because ControlAccessible::parent needs the grouping, whose class is defined
// further down.
QAccessibleInterface* GroupOf(FormWidget* form);

// What every control of a form reports: hidden where it lies outside the client area (the options of
// the collapsed main window), and disabled while the busy mode drops the user's input.
class ControlAccessible : public QAccessibleWidget
{
  public:
    ControlAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const TControl* control = ControlOfWidget(widget());
            control != nullptr && !ShowsInClientArea(*control)) {
            state.invisible = true;
            state.offscreen = true;
        }
        if (FormsBackend::App().Busy()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    // The control's prompt serves as the description only where the widget has no accessible
    // description of its own.
    QString text(QAccessible::Text kind) const override
    {
        // A grouped radio button's prompt names its group.
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty() &&
            !IsGroupedRadio(widget()))
            if (const TControl* control = ControlOfWidget(widget()))
                return ToQt(PromptOf(*control));
        return QAccessibleWidget::text(kind);
    }

    // Has to agree with FormAccessible::Children, which lists the grouping in place of its radio
    // buttons; otherwise a client walking up the tree would arrive somewhere else than one walking
    // down.
    QAccessibleInterface* parent() const override
    {
        if (IsGroupedRadio(widget()))
            return GroupOf(FormWidgetOf(widget()));
        return QAccessibleWidget::parent();
    }
};

// Buttons, check boxes and radio buttons: an action does what a click does, through the same signal
// and handler, at once, and only where a click would arrive; a delayed press would be held past the
// busy mode and land on whatever window is shown then.
class ButtonAccessible : public ControlAccessible
{
  public:
    explicit ButtonAccessible(QAbstractButton* button) : ControlAccessible(button, RoleOf(button)) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutMnemonic(Button()->text());
        return ControlAccessible::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = ControlAccessible::state();
        const QAbstractButton* button = Button();
        state.checkable = button->isCheckable();
        state.checked = button->isChecked();
        state.pressed = button->isDown();
        if (const auto* push = qobject_cast<const QPushButton*>(button))
            state.defaultButton = push->isDefault();
        return state;
    }

    // The list follows the widget's own enabled flag and focus policy. Whether an action is
    // carried out is decided in doAction, which also turns it down in busy mode.
    QStringList actionNames() const override
    {
        QStringList names;
        if (!widget()->isEnabled())
            return names;
        names << (Button()->isCheckable() ? toggleAction() : pressAction());
        if (widget()->focusPolicy() != Qt::NoFocus)
            names << setFocusAction();
        return names;
    }

    void doAction(const QString& action) override
    {
        QAbstractButton* button = Button();
        if (!Takes(button))
            return;
        if (action == setFocusAction()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Press and toggle end in the same click, because clicking a checkable button is what
        // changes its check mark. Other action names are ignored.
        if (action != pressAction() && action != toggleAction())
            return;
        // The click runs from the event loop once the caller has its answer, since its handler may run
        // a modal loop or the whole install; a click that would no longer arrive then is dropped.
        QPointer<QAbstractButton> guarded(button);
        // With the button as the context object, Qt discards the queued call when the button is
        // destroyed first.
        QMetaObject::invokeMethod(
            button,
            [guarded] {
                if (guarded && Takes(guarded))
                    guarded->click();
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    static bool Takes(QAbstractButton* button) { return AcceptsInput(button) && !FormsBackend::App().Busy(); }

    // Static, since the role is needed before the base class is constructed and widget() can be
    // used. A button that is neither a check box nor a radio button is announced as a push button.
    static QAccessible::Role RoleOf(const QAbstractButton* button)
    {
        if (qobject_cast<const QCheckBox*>(button) != nullptr)
            return QAccessible::CheckBox;
        if (qobject_cast<const QRadioButton*>(button) != nullptr)
            return QAccessible::RadioButton;
        return QAccessible::PushButton;
    }

    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

class LabelAccessible : public ControlAccessible
{
  public:
    explicit LabelAccessible(QLabel* label) : ControlAccessible(label, QAccessible::StaticText) {}

    // The prompt is the label of its control (its buddy), which names the control in turn.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto found = ControlAccessible::relations(match);
        // The argument is a mask of the relation kinds that the caller wants, so the buddy is
        // added only when Labelled is among them.
        if (QWidget* buddy = static_cast<QLabel*>(widget())->buddy();
            buddy != nullptr && (match & QAccessible::Labelled))
            if (QAccessibleInterface* target = QAccessible::queryAccessibleInterface(buddy))
                found.append({target, QAccessible::Labelled});
        return found;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return ControlAccessible::text(kind);
    }
};

QList<QWidget*> ChildWidgets(const QWidget* form);

// The count, the lookup by index and the index of a child all go through ChildWidgets, so they
// number the children alike. The list is built anew on each call: an index holds only until a
// control of the box is shown, hidden, added or removed.
class GroupBoxAccessible : public ControlAccessible
{
  public:
    explicit GroupBoxAccessible(QGroupBox* box) : ControlAccessible(box, QAccessible::Grouping) {}

    int childCount() const override { return static_cast<int>(ChildWidgets(widget()).size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = ChildWidgets(widget());
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index])
                                                     : nullptr;
    }

    // An interface without an object, such as a RadioGroupAccessible, casts to a null widget and
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child == nullptr ? -1
                                : static_cast<int>(ChildWidgets(widget()).indexOf(
                                      qobject_cast<QWidget*>(child->object())));
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutMnemonic(static_cast<QGroupBox*>(widget())->title());
        return ControlAccessible::text(kind);
    }
};

// The progress bar is named by its form's caption, which the install run sets to each step: a screen
// reader hears the step with the bar's value.
class ProgressAccessible : public ControlAccessible, public QAccessibleValueInterface
{
  public:
    explicit ProgressAccessible(QProgressBar* bar) : ControlAccessible(bar, QAccessible::ProgressBar) {}

    // The result travels as void*, so the cast to the second base class must be made here: that
    // base lies at another address than the object's first one, and a plain "this" would be read
    // as the wrong type.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return ControlAccessible::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->window()->windowTitle();
        if (kind == QAccessible::Value)
            return QString::number(Bar()->value());
        return ControlAccessible::text(kind);
    }

    QStringList actionNames() const override { return {}; }

    QVariant currentValue() const override { return Bar()->value(); }
    // The value is for reading only; a client's attempt to set it is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Bar()->maximum(); }
    QVariant minimumValue() const override { return Bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

  private:
    QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }
};

// The children of a form or group box as assistive technology sees them: its shown controls in creation
// order.
QList<QWidget*> ChildWidgets(const QWidget* form)
{
    QList<QWidget*> children;
    for (QObject* object : form->children()) {
        // A hidden control is no part of what the window presents; its caption may not be resolved yet.
        auto* widget = qobject_cast<QWidget*>(object);
        // isHidden tells of the control's own flag, while isVisible would be false for every
        // control as long as the form itself is not shown. Windows are left out because a form may
        // be the QObject parent of another top-level window, which is no part of its content.
        if (widget != nullptr && !widget->isWindow() && !widget->isHidden())
            children.push_back(widget);
    }
    return children;
}

// The radio buttons placed on a form stand together as one grouping in the place of the first.
class FormAccessible : public QAccessibleWidget
{
  public:
    explicit FormAccessible(FormWidget* form) : QAccessibleWidget(form, RoleOf(*form)) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = FormsBackend::App().Busy();
        state.modal = Form().Modal();
        return state;
    }

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QAccessibleInterface*> children = Children();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[index] : nullptr;
    }

    // Comparing pointers works because Qt keeps one interface per widget and GroupOf returns the
    // registered grouping again, so a repeated query yields the same objects.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const std::vector<QAccessibleInterface*> children = Children();
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] == child)
                return static_cast<int>(i);
        return -1;
    }

  private:
    // Static and given the form, because the constructor needs the role before the base class
    // exists, when Form() cannot be called yet.
    static QAccessible::Role RoleOf(FormWidget& form)
    {
        return FormsBackend::Form(form.Form()).Border == BorderStyle::Single ? QAccessible::Window
                                                                             : QAccessible::Dialog;
    }

    TForm& Form() const { return static_cast<FormWidget*>(widget())->Form(); }

    // Radio buttons collapse into one entry where the first of them stands: a label, two radio
    // buttons and a push button give label, grouping, push button, which makes three children.
    // Indexes therefore differ from those of ChildWidgets.
    std::vector<QAccessibleInterface*> Children() const
    {
        std::vector<QAccessibleInterface*> children;
        bool grouped = false;
        for (QWidget* widget : ChildWidgets(this->widget())) {
            if (IsGroupedRadio(widget)) {
                if (!grouped)
                    children.push_back(GroupOf(static_cast<FormWidget*>(this->widget())));
                grouped = true;
                continue;
            }
            if (QAccessibleInterface* child = QAccessible::queryAccessibleInterface(widget))
                children.push_back(child);
        }
        return children;
    }
};

// The grouping of a form's radio buttons, which has no widget of its own.
class RadioGroupAccessible : public QAccessibleInterface
{
  public:
    explicit RadioGroupAccessible(FormWidget* form) : form_(form) {}

    bool isValid() const override { return !form_.isNull(); }
    // Without an object Qt cannot find this interface by way of a widget, which is why GroupOf
    // registers it and remembers its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return form_ ? form_->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(form_.data());
    }

    int childCount() const override { return static_cast<int>(Radios().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> radios = Radios();
        return index >= 0 && index < radios.size() ? QAccessible::queryAccessibleInterface(radios[index])
                                                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QList<QWidget*> radios = Radios();
        for (qsizetype i = 0; i < radios.size(); ++i)
            if (QAccessible::queryAccessibleInterface(radios[i]) == child)
                return static_cast<int>(i);
        return -1;
    }

    // The name is the prompt of the first radio button shown; with none shown, or for another kind
    // of text, it is empty.
    QString text(QAccessible::Text kind) const override
    {
        const QList<QWidget*> radios = Radios();
        if (kind != QAccessible::Name || radios.isEmpty())
            return {};
        const TControl* control = ControlOfWidget(radios.front());
        return control == nullptr ? QString() : ToQt(PromptOf(*control));
    }

    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        // Uniting with an empty rectangle gives the other one, so the bounds begin as the first
        // button's. They are in screen coordinates.
        QRect bounds;
        for (QWidget* radio : Radios())
            bounds |= QRect(radio->mapToGlobal(QPoint(0, 0)), radio->size());
        return bounds;
    }

    QAccessible::Role role() const override { return QAccessible::Grouping; }

    // There is no widget whose state could be taken over, so visibility follows the form, and a
    // form already destroyed counts as invisible.
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!form_ || !form_->isVisible()) {
            state.invisible = true;
            state.offscreen = true;
        }
        if (FormsBackend::App().Busy())
            state.disabled = true;
        return state;
    }

  private:
    QList<QWidget*> Radios() const
    {
        QList<QWidget*> radios;
        if (form_)
            for (QWidget* widget : ChildWidgets(form_.data()))
                if (IsGroupedRadio(widget))
                    radios.push_back(widget);
        return radios;
    }

    // Becomes null when the form is destroyed. Radios() is then empty and isValid() false, so a
    // client still holding the grouping reaches no dead widget.
    QPointer<FormWidget> form_;
};

// The groupings by form. Ids are kept rather than pointers, because an id can be looked up again
// and yields null once Qt has dropped the interface, which a stored pointer could not tell.
std::map<const FormWidget*, QAccessible::Id>& Groups()
{
    static std::map<const FormWidget*, QAccessible::Id> groups;
    return groups;
}

QAccessibleInterface* GroupOf(FormWidget* form)
{
    if (form == nullptr)
        return nullptr;
    auto& groups = Groups();
    if (auto found = groups.find(form); found != groups.end())
        if (QAccessibleInterface* group = QAccessible::accessibleInterface(found->second))
            return group;
    // Registering hands the grouping over to Qt, which owns it from then on;
    // deleteAccessibleInterface below is what frees it.
    auto* group = new RadioGroupAccessible(form);
    groups[form] = QAccessible::registerAccessibleInterface(group);
    // When destroyed is emitted, the FormWidget part of the object is already gone, so the pointer
    // serves only as a key here. Without the removal, a later form at the same address would find
    // the old entry. The lookup may come up empty, since a grouping made a second time for one
    // form connects a second handler.
    QObject::connect(form, &QObject::destroyed, [form] {
        auto& all = Groups();
        if (auto found = all.find(form); found != all.end()) {
            QAccessible::deleteAccessibleInterface(found->second);
            all.erase(found);
        }
    });
    return group;
}

// A null result leaves the object to Qt's other factories. The order of the tests matters: a form
// is recognised first, and the check for a control of a form comes before the tests for labels,
// boxes and bars.
QAccessibleInterface* MakeInterface(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (auto* form = dynamic_cast<FormWidget*>(widget))
        return new FormAccessible(form);
    // Taken before the check for a form's control, so a button in another window gets this class
    // too. ControlOfWidget gives null for it, which the overrides in ControlAccessible allow for.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return new ButtonAccessible(button);
    // Only the forms' own controls: the toolkit's message boxes keep their own presentation.
    if (FormWidgetOf(widget) == nullptr || ControlOf(FormWidgetOf(widget)->Form(), widget) == nullptr)
        return nullptr;
    if (auto* label = qobject_cast<QLabel*>(widget))
        return new LabelAccessible(label);
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return new GroupBoxAccessible(box);
    if (auto* bar = qobject_cast<QProgressBar*>(widget))
        return new ProgressAccessible(bar);
    return nullptr;
}

// The flags in the event say which states have changed, not what they are now; a listener reads
// the new values from state().
void NotifyState(QObject* object, const QAccessible::State& changed)
{
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// Needs the widgets of the labels and of their target controls to exist already. The buddy set
// here is what LabelAccessible::relations reports; a label without a FocusControl gets none.
void LinkPrompts(TForm& form)
{
    for (TControl* control : AllControls(form))
        if (auto* label = dynamic_cast<TLabel*>(control); label != nullptr && label->FocusControl != nullptr)
            static_cast<QLabel*>(FormsBackend::Control(*label).Widget.data())
                ->setBuddy(FormsBackend::Control(*label->FocusControl).Widget);
}

// Qt keeps an interface once it has made one, so the factory counts only for widgets first asked
// about after this call.
void InstallAccessibility()
{
    QAccessible::installFactory(MakeInterface);
}

void TApplication::Impl::BusyChanged()
{
    if (!QAccessible::isActive())
        return;
    // Set to true both when the busy mode begins and when it ends, as the flag marks a change and
    // not a value.
    QAccessible::State busy;
    busy.busy = true;
    QAccessible::State disabled;
    disabled.disabled = true;
    for (TForm* form : Forms) {
        QWidget* widget = FormsBackend::Form(*form).Widget.get();
        if (!widget->isVisible())
            continue;
        NotifyState(widget, busy);
        // The search goes down through group boxes as well. ControlOf then filters out widgets
        // that stand for no control of the form.
        for (QWidget* child : widget->findChildren<QWidget*>())
            if (ControlOf(*form, child) != nullptr)
                NotifyState(child, disabled);
    }
}

// To be called after the window title has changed. The progress bars are announced along with the
// form because ProgressAccessible takes its name from that title, and Qt does not know of this
// link.
void AnnounceCaption(TForm& form)
{
    if (!QAccessible::isActive())
        return;
    QWidget* widget = FormsBackend::Form(form).Widget.get();
    QAccessibleEvent frame(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&frame);
    for (QProgressBar* bar : widget->findChildren<QProgressBar*>()) {
        QAccessibleEvent named(bar, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
}

} // namespace pellarn
