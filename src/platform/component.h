#pragma once
// What forms and controls share: the object base of event senders, the event handler type, the
// designed place of a control and the containers that hold controls.

// The command line's sources are compiled with PELLARN_WITHOUT_FORMS: the headless path, which runs
// where no display is, reaches none of the form layer.
#ifdef PELLARN_WITHOUT_FORMS
#error "a source that must not use the form layer includes it"
#endif

#include <functional>
#include <string>

namespace pellarn {

class TObject
{
  public:
    virtual ~TObject() = default;
};

// An event handler; the sender is the component whose event it is, or nullptr when called directly.
using TNotifyEvent = std::function<void(TObject* sender)>;

// A control's designed place in pixels, relative to its container, and its tab order (-1: none).
struct Design
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int TabOrder = -1;
};

// A font by face and character height in pixels; an empty face is the platform's user-interface font.
struct FontSpec
{
    std::string Face;
    int PixelHeight = 12;
};

class TForm;
struct ContainerData;

// A form or a group box: what holds controls. Positions inside are relative to it.
class TContainer
{
  public:
    TContainer(const TContainer&) = delete;
    TContainer& operator=(const TContainer&) = delete;
    TForm& OwnerForm() const;

  protected:
    TContainer() = default;
    ~TContainer() = default;
    ContainerData* container_ = nullptr; // set by the form layer, owned by the form's or box's own data

    friend struct FormsBackend;
};

} // namespace pellarn
