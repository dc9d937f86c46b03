/*
 * Puts the controls of a form, and its timers, on Qt objects. A control's constructor hands a new
 * widget to NewControl, which places it in the parent's widget and fills the state that TControl
 * then registers with the container. Captions, bounds, selections and values live in the widget
 * itself, so getters and setters go straight to it. Clicks on labels and check boxes, list changes
 * and timer ticks reach the program through Application().HandleEvent, which runs the handler
 * assigned at that moment. ChangingByProgram keeps the program's own changes to a drop-down list
 * off that path.
 */
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// Items of the drop-down list at the designed item height.
class ItemHeightDelegate : public QStyledItemDelegate
{
  public:
    ItemHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width still comes from the item's text and style; only the height is replaced.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

  private:
    int height_;
};

// A push button that is drawn as the default button while Enter presses it: the button that has the
// focus, or else the form's OK button, as the native dialogs and the message boxes do.
class PushButtonWidget : public QPushButton
{
  public:
    explicit PushButtonWidget(ButtonKind kind) : kind_(kind)
    {
        // With Qt's auto-default on, the base class would move the default mark by itself on focus
        // changes, beside MarkDefault.
        setAutoDefault(false);
        setDefault(kind_ == ButtonKind::OK);
    }

  protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QPushButton::focusInEvent(event);
        MarkDefault(this);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QPushButton::focusOutEvent(event);
        // A drop-down list that opens takes the focus only for as long as it is open.
        if (event->reason() != Qt::PopupFocusReason)
            MarkDefault(nullptr);
    }

  private:
    // Keeps the mark on one choice across the whole window, group boxes included. A null argument
    // means that no push button has the focus, and the mark falls back to the button of kind OK.
    // When the focus goes from Cancel to another button, the focus-out first marks OK and the
    // focus-in then marks the new button.
    void MarkDefault(PushButtonWidget* focused)
    {
        // PushButtonWidget has no meta-object of its own, so findChildren can only look for
        // QPushButton, and dynamic_cast picks out the ones with a kind.
        for (QPushButton* button : window()->findChildren<QPushButton*>())
            if (auto* own = dynamic_cast<PushButtonWidget*>(button))
                own->setDefault(focused != nullptr ? own == focused : own->kind_ == ButtonKind::OK);
    }

    ButtonKind kind_;
};

// The cast is unchecked: Widget must be the class that the control's constructor created or one of
// its bases, and the widget must still exist.
template <class Widget> Widget& WidgetOf(const TControl::Impl& impl)
{
    return *static_cast<Widget*>(impl.Widget.data());
}

// The widget that holds a container's controls: the form's own or the group box.
QWidget* ContainerWidget(const ContainerData& container)
{
    if (container.Box != nullptr)
        return FormsBackend::Control(*container.Box).Widget;
    return FormsBackend::Form(*container.Form).Widget.get();
}

// Runs while the control's base class is being initialised, so it works on the Impl alone. The
// container's widget becomes the Qt parent, which makes the designed position relative to the form
// or the group box.
std::unique_ptr<TControl::Impl> NewControl(TContainer& parent, QWidget* widget, Design design)
{
    auto impl = std::make_unique<TControl::Impl>();
    ContainerData& container = FormsBackend::Container(parent);
    widget->setParent(ContainerWidget(container));
    widget->setGeometry(design.Left, design.Top, design.Width, design.Height);
    impl->Widget = widget;
    impl->Parent = &container;
    impl->TabOrder = design.TabOrder;
    return impl;
}

} // namespace

void LabelWidget::SetText(const QString& text)
{
    // The new text must be in place before sizeHint measures it. The top left corner stays where
    // it is.
    setText(text);
    resize(sizeHint());
}

void LabelWidget::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        resize(sizeHint());
}

void LabelWidget::mousePressEvent(QMouseEvent* event)
{
    // The base class is not called, as it would ignore the press and pass it on to the parent. A
    // press of another button clears the flag: left down, right down, left up is no click.
    pressed_ = event->button() == Qt::LeftButton;
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the handler runs, so that the next click needs a press of its own whatever
    // the handler does.
    pressed_ = false;
    if (click && Clicked)
        Clicked();
}

void LabelWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, double click, release. The first release reports Clicked, this
    // event reports DoubleClicked, and the last release finds the flag cleared and reports
    // nothing.
    pressed_ = false;
    if (event->button() == Qt::LeftButton && DoubleClicked)
        DoubleClicked();
}

TControl* ControlOf(const TForm& form, const QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    // Only the control's own widget matches; a widget nested inside it, such as the view of a
    // drop-down list, gives nullptr.
    for (TControl* control : AllControls(form))
        if (FormsBackend::Control(*control).Widget == widget)
            return control;
    return nullptr;
}

ControlState& StateOf(const TControl& control)
{
    // Impl derives from ControlState, so code that knows nothing of Qt can work with the parent,
    // the tab order and the button kind.
    return FormsBackend::Control(control);
}

TControl::Impl::~Impl()
{
    // A Qt parent deletes its children. If the form's or group box's widget went first, the
    // QPointer is already null and the delete does nothing.
    delete Widget.data();
}

TControl::TControl(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
    // NewControl has already set the parent container and the tab order in impl_, so the control
    // joins with its state filled.
    JoinContainer(*this);
}

TControl::~TControl()
{
    // The control leaves its container while impl_ is still alive; the widget is deleted
    // afterwards, when the members are destroyed.
    LeaveContainer(*this);
}

int TControl::Left() const
{
    return impl_->Widget->x();
}
int TControl::Top() const
{
    return impl_->Widget->y();
}
int TControl::Width() const
{
    return impl_->Widget->width();
}
int TControl::Height() const
{
    return impl_->Widget->height();
}
void TControl::SetLeft(int left)
{
    impl_->Widget->move(left, Top());
}
void TControl::SetTop(int top)
{
    impl_->Widget->move(Left(), top);
}
void TControl::SetBounds(int left, int top, int width, int height)
{
    impl_->Widget->setGeometry(left, top, width, height);
}

bool TControl::Visible() const
{
    // isHidden tells the control's own setting. isVisible would also be false while the form or
    // the surrounding group box is not shown.
    return !impl_->Widget->isHidden();
}
void TControl::SetVisible(bool visible)
{
    impl_->Widget->setVisible(visible);
    if (!visible)
        return;
    // A control shown into a window whose focus is nowhere the user can see takes it, if it is the first.
    TForm& form = OwnerForm();
    QWidget* window = FormsBackend::Form(form).Widget.get();
    // focusWidget is the widget the window remembers as focused, even while the window is
    // inactive. If it is null or belongs to no control, FocusOnShow gets nullptr; if FocusOnShow
    // returns nullptr, the focus stays where it is.
    if (TControl* next = FocusOnShow(form, ControlOf(form, window->focusWidget())))
        FormsBackend::Control(*next).Widget->setFocus(Qt::OtherFocusReason);
}
bool TControl::Enabled() const
{
    // Unlike Visible, this takes in the ancestors: a control in a disabled group box reads as
    // disabled.
    return impl_->Widget->isEnabled();
}
void TControl::SetEnabled(bool enabled)
{
    impl_->Widget->setEnabled(enabled);
}

std::string TControl::Caption() const
{
    QWidget* widget = impl_->Widget;
    if (auto* label = qobject_cast<QLabel*>(widget))
        return FromQt(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return FromQt(button->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return FromQt(box->title());
    // The bar shows no text, so its caption is kept as the accessible name.
    if (qobject_cast<QProgressBar*>(widget) != nullptr)
        return FromQt(widget->accessibleName());
    return "";
}

void TControl::SetCaption(const std::string& caption)
{
    QWidget* widget = impl_->Widget;
    // Labels must go through LabelWidget::SetText, because QLabel::setText alone would leave the
    // old size. A drop-down list matches no branch and ignores the caption.
    if (auto* label = dynamic_cast<LabelWidget*>(widget))
        label->SetText(ToQt(caption));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(ToQt(caption));
    else if (auto* box = qobject_cast<QGroupBox*>(widget))
        box->setTitle(ToQt(caption));
    else if (qobject_cast<QProgressBar*>(widget) != nullptr)
        widget->setAccessibleName(ToQt(caption));
}

TLabel::TLabel(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, new LabelWidget, design))
{
    auto& label = WidgetOf<LabelWidget>(*impl_);
    // Captions are shown literally; by default Qt would render text that looks like markup as rich
    // text.
    label.setTextFormat(Qt::PlainText);
    label.setFocusPolicy(Qt::NoFocus);
    label.Clicked = [this] {
        Application().HandleEvent([this] {
            if (OnClick)
                OnClick(this);
        });
    };
    label.DoubleClicked = [this] {
        Application().HandleEvent([this] {
            if (OnDblClick)
                OnDblClick(this);
        });
    };
    // Sizes the label to its text, which replaces the designed width and height.
    SetCaption(caption);
}

TButton::TButton(TContainer& parent, Design design, const std::string& caption, ButtonKind kind)
    : TControl(NewControl(parent, new PushButtonWidget(kind), design))
{
    // The kind is held twice: in the widget for the default mark, and here for the form layer.
    impl_->Button = kind;
    auto& button = WidgetOf<QPushButton>(*impl_);
    button.setText(ToQt(caption));
    QObject::connect(&button, &QPushButton::clicked, [this] { Click(); });
}

TCheckBox::TCheckBox(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, new CheckBoxWidget, design))
{
    auto& box = WidgetOf<QCheckBox>(*impl_);
    box.setText(ToQt(caption));
    // clicked comes from the user alone; setChecked raises only toggled.
    QObject::connect(&box, &QCheckBox::clicked, [this] {
        Application().HandleEvent([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

bool TCheckBox::Checked() const
{
    return WidgetOf<QCheckBox>(*impl_).isChecked();
}
void TCheckBox::SetChecked(bool checked)
{
    WidgetOf<QCheckBox>(*impl_).setChecked(checked);
}

TRadioButton::TRadioButton(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, new RadioButtonWidget, design))
{
    WidgetOf<QRadioButton>(*impl_).setText(ToQt(caption));
}

bool TRadioButton::Checked() const
{
    return WidgetOf<QRadioButton>(*impl_).isChecked();
}

void TRadioButton::SetChecked(bool checked)
{
    auto& radio = WidgetOf<QRadioButton>(*impl_);
    // Qt refuses to clear the selected button of a group; the program may.
    radio.setAutoExclusive(checked);
    // Clearing works because exclusivity is off for this one call. When selecting, it stays on, so
    // Qt clears the other radio buttons of the same parent widget; each group box is thus a group
    // of its own.
    radio.setChecked(checked);
    radio.setAutoExclusive(true);
}

TGroupBox::TGroupBox(TContainer& parent, Design design, const std::string& caption)
    : TControl(NewControl(parent, new QGroupBox, design))
{
    auto& box = WidgetOf<QGroupBox>(*impl_);
    box.setTitle(ToQt(caption));
    // Needs the finished widget, since ContainerWidget returns it as the parent of the controls
    // placed in this box.
    OpenBoxContainer(*this);
}

TGroupBox::~TGroupBox() = default;

TComboBox::TComboBox(TContainer& parent, Design design) : TControl(NewControl(parent, new QComboBox, design))
{
    auto& combo = WidgetOf<QComboBox>(*impl_);
    combo.setEditable(false);
    // A drop-down list opens below its box, as the native one does; a list laid over the box around its
    // selected item would leave the part of the box that the list does not cover showing below it.
    combo.setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [this] {
        // Qt raises this signal for changes by code as well as by the user, and within the call
        // that makes them, so a plain flag around that call is enough.
        if (impl_->ChangingByProgram)
            return;
        Application().HandleEvent([this] {
            if (OnChange)
                OnChange(this);
        });
    });
}

void TComboBox::SetFont(const FontSpec& font)
{
    WidgetOf<QComboBox>(*impl_).setFont(HostFont(font));
}

void TComboBox::SetItemHeight(int height)
{
    auto& combo = WidgetOf<QComboBox>(*impl_);
    // The combo box is the delegate's parent and deletes it.
    combo.setItemDelegate(new ItemHeightDelegate(height, &combo));
}

void TComboBox::AddItem(const std::string& text)
{
    auto& combo = WidgetOf<QComboBox>(*impl_);
    // Qt selects the first item added to an empty list. There, before is -1, the item becomes
    // current at index 0, and the selection is put back to -1. With item 2 selected, the appended
    // item changes nothing.
    const int before = combo.currentIndex();
    impl_->ChangingByProgram = true;
    combo.addItem(ToQt(text));
    // Adding to a list with nothing selected leaves nothing selected.
    if (before < 0)
        combo.setCurrentIndex(-1);
    impl_->ChangingByProgram = false;
}

void TComboBox::ClearItems()
{
    impl_->ChangingByProgram = true;
    WidgetOf<QComboBox>(*impl_).clear();
    impl_->ChangingByProgram = false;
}

int TComboBox::ItemCount() const
{
    return WidgetOf<QComboBox>(*impl_).count();
}

std::string TComboBox::Item(int index) const
{
    return FromQt(WidgetOf<QComboBox>(*impl_).itemText(index));
}

int TComboBox::ItemIndex() const
{
    return WidgetOf<QComboBox>(*impl_).currentIndex();
}

void TComboBox::SetItemIndex(int index)
{
    impl_->ChangingByProgram = true;
    // An index of -1 clears the selection.
    WidgetOf<QComboBox>(*impl_).setCurrentIndex(index);
    impl_->ChangingByProgram = false;
}

std::string TComboBox::Text() const
{
    const auto& combo = WidgetOf<QComboBox>(*impl_);
    return combo.currentIndex() < 0 ? std::string() : FromQt(combo.currentText());
}

TProgressBar::TProgressBar(TContainer& parent, Design design)
    : TControl(NewControl(parent, new QProgressBar, design))
{
    auto& bar = WidgetOf<QProgressBar>(*impl_);
    bar.setTextVisible(false);
    bar.setRange(0, 100);
    bar.setValue(0);
}

int TProgressBar::Min() const
{
    return WidgetOf<QProgressBar>(*impl_).minimum();
}
int TProgressBar::Max() const
{
    return WidgetOf<QProgressBar>(*impl_).maximum();
}
int TProgressBar::Position() const
{
    return WidgetOf<QProgressBar>(*impl_).value();
}

void TProgressBar::SetMin(int min)
{
    auto& bar = WidgetOf<QProgressBar>(*impl_);
    // The maximum is pushed up if needed, so the range is never reversed: SetMin(150) on 0 to 100
    // gives 150 to 150.
    bar.setRange(min, std::max(min, bar.maximum()));
}

void TProgressBar::SetMax(int max)
{
    auto& bar = WidgetOf<QProgressBar>(*impl_);
    // Likewise the minimum gives way: SetMax(-10) on 0 to 100 gives -10 to -10.
    bar.setRange(std::min(max, bar.minimum()), max);
}

void TProgressBar::SetPosition(int position)
{
    auto& bar = WidgetOf<QProgressBar>(*impl_);
    // QProgressBar ignores a value outside its range, so an overshoot is clamped: 120 on 0 to 100
    // fills the bar. The clamp relies on minimum <= maximum, which SetMin and SetMax keep.
    bar.setValue(std::clamp(position, bar.minimum(), bar.maximum()));
    // A long run in the busy mode is painted at the pace of its KeepResponsive calls, not at each file.
    if (!Application().Busy())
        bar.repaint();
}

struct TTimer::Impl
{
    QTimer Timer;
};

// The form is not used: the timer lives as long as this object. It starts out stopped, and ticks
// only after SetEnabled(true).
TTimer::TTimer(TForm& /*owner*/, int interval) : impl_(std::make_unique<Impl>())
{
    impl_->Timer.setInterval(interval);
    // Qt's default coarse timers may be off by some 5 percent of the interval.
    impl_->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&impl_->Timer, &QTimer::timeout, [this] {
        // A tick that an event loop inside a busy handler lets through is dropped: the timer ticks
        // again once the handler is done.
        if (FormsBackend::App().Busy())
            return;
        Application().HandleEvent([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
TTimer::~TTimer() = default;

int TTimer::Interval() const
{
    return impl_->Timer.interval();
}
void TTimer::SetInterval(int milliseconds)
{
    // On a running timer this starts the wait afresh with the new interval.
    impl_->Timer.setInterval(milliseconds);
}
bool TTimer::Enabled() const
{
    return impl_->Timer.isActive();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled)
        impl_->Timer.start();
    else
        impl_->Timer.stop();
}

} // namespace pellarn
