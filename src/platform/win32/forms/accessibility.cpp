/*
 * Subclasses a control's window so that a client asking for its accessible object gets one that
 * reports the window text as the name. NameByWindowText puts NamedByTextProc in front of the
 * control's own procedure, which it keeps in a window property. On WM_GETOBJECT for the client
 * object, AnswerForObject has the system create its standard object, wraps it in NamedByText and
 * returns the wrapper as a message result. Whenever that fails, the control's own procedure
 * answers instead. The property must exist for as long as the subclass procedure is installed,
 * since every message is passed on through it.
 */
#include "platform/win32/forms/backend.h"

#include <oleacc.h>

namespace pellarn {
namespace {

// Active Accessibility's functions, loaded when a client first asks for an object, so that a run that
// no assistive technology watches loads none of it. The libraries stay for the process's lifetime.
struct AccessibilityLibrary
{
    // The operand of decltype is not evaluated, so the header supplies the signatures while the
    // addresses come only from Find.
    decltype(&::CreateStdAccessibleObject) CreateStdObject = nullptr;
    decltype(&::LresultFromObject) ResultFromObject = nullptr;
    decltype(&::SysAllocStringLen) AllocString = nullptr;
};

// A library that does not load and a function it lacks both give null. Each successful load adds a
// reference that nothing gives back, which keeps the returned pointer valid.
template <class Function> Function Find(const wchar_t* library, const char* name)
{
    HMODULE module = ::LoadLibraryW(library);
    return module != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
               : nullptr;
}

// All or nothing: one missing function makes the result null, so a caller that gets a pointer may
// use each member without testing it.
const AccessibilityLibrary* Accessibility()
{
    // Initialised once, on the first call, even if threads race for it. A failed load is
    // remembered as well and not tried again.
    static const AccessibilityLibrary library{
        Find<decltype(&::CreateStdAccessibleObject)>(L"oleacc.dll", "CreateStdAccessibleObject"),
        Find<decltype(&::LresultFromObject)>(L"oleacc.dll", "LresultFromObject"),
        Find<decltype(&::SysAllocStringLen)>(L"oleaut32.dll", "SysAllocStringLen")};
    return library.CreateStdObject != nullptr && library.ResultFromObject != nullptr &&
                   library.AllocString != nullptr
               ? &library
               : nullptr;
}

// The system's own accessible object of a control, with the control's window text as its name
// whatever rule the system's proxy follows for that class (some take the name from a label beside the
// control instead). Everything else is the system's.
class NamedByText final : public IAccessible
{
  public:
    NamedByText(HWND window, IAccessible* inner) : window_(window), inner_(inner) {}
    NamedByText(const NamedByText&) = delete;
    NamedByText& operator=(const NamedByText&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // The three interfaces form a single inheritance chain, so one pointer serves them all.
        // Other interfaces are refused rather than asked of inner_, which would hand out an object
        // that bypasses this wrapper.
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return static_cast<ULONG>(::InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object, references_ included, is gone after the
        // delete.
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        return inner_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return inner_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return inner_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument) override
    {
        return inner_->Invoke(member, id, locale, flags, parameters, result, exception, argument);
    }

    // Only the control itself is named here; its parts, such as an item with child id 3, keep the
    // system's names. Accessibility() is used without a null test because AnswerForObject creates
    // this object only after the library has loaded.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (name == nullptr)
            return E_POINTER;
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return inner_->get_accName(child, name);
        *name = nullptr;
        const int length = ::GetWindowTextLengthW(window_);
        // A control without text has no name: the result is S_FALSE, with the null already stored
        // in name.
        if (length <= 0)
            return S_FALSE;
        // The extra character is for the terminator that GetWindowTextW writes: "Next" has length
        // 4, needs a buffer of 5 and is cut back to the 4 characters copied. The reported length
        // can exceed the real one, so the resize goes by what was copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(::GetWindowTextW(window_, text.data(), length + 1)));
        *name = Accessibility()->AllocString(text.data(), static_cast<UINT>(text.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return inner_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        return inner_->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return inner_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return inner_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return inner_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return inner_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return inner_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return inner_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focused) override
    {
        return inner_->get_accFocus(focused);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selected) override
    {
        return inner_->get_accSelection(selected);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return inner_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return inner_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override
    {
        return inner_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return inner_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return inner_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return inner_->accDoDefaultAction(child);
    }
    // The name goes to the system's object, while get_accName goes on reading the window text.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return inner_->put_accValue(child, value);
    }

  private:
    // Private, so that the object can live only on the heap and end only through Release.
    ~NamedByText() { inner_->Release(); }

    // Not owned: a client may hold this object after the control is destroyed.
    HWND window_;
    IAccessible* inner_;
    // Starts at one for the creator, who must call Release once.
    LONG references_ = 1;
};

// The named object in answer to a client's request for the control's own, else the system's answer.
LRESULT AnswerForObject(HWND window, WPARAM wParam)
{
    const AccessibilityLibrary* library = Accessibility();
    IAccessible* inner = nullptr;
    if (library == nullptr || FAILED(library->CreateStdObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                                                              reinterpret_cast<void**>(&inner))))
        return -1;
    // The wrapper takes over the reference that CreateStdObject returned, without an AddRef, and
    // gives it back in its destructor.
    auto* named = new NamedByText(window, inner);
    const LRESULT result = library->ResultFromObject(__uuidof(IAccessible), wParam, named);
    // ResultFromObject takes the references it needs for the client, so the creator's is dropped
    // here. If it failed, this frees the wrapper and the system's object with it.
    named->Release();
    return result;
}

LRESULT CALLBACK NamedByTextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Read before anything else, since WM_NCDESTROY removes the property and the message must
    // still be passed on afterwards.
    const auto systemProc = reinterpret_cast<WNDPROC>(::GetPropW(window, L"PellarnSystemProc"));
    // The object id is a 32-bit value, and OBJID_CLIENT is -4. An lParam of 0xFFFFFFFC that was
    // not sign-extended to 64 bits matches only after the cast. A negative answer means failure
    // and falls through to the system's procedure.
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT)
        if (const LRESULT answer = AnswerForObject(window, wParam); answer >= 0)
            return answer;
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc));
        ::RemovePropW(window, L"PellarnSystemProc");
    }
    return ::CallWindowProcW(systemProc, window, message, wParam, lParam);
}

} // namespace

// The property is set before the procedure is swapped, because NamedByTextProc needs it from its
// first message. Call this once per control: a second call would store NamedByTextProc as its own
// predecessor, and it would call itself without end.
void NameByWindowText(HWND control)
{
    ::SetPropW(control, L"PellarnSystemProc",
               reinterpret_cast<HANDLE>(::GetWindowLongPtrW(control, GWLP_WNDPROC)));
    ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NamedByTextProc));
}

} // namespace pellarn
