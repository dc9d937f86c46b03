// What a screen reader reads of another program's windows through Microsoft Active Accessibility:
// for each shown top-level window whose title begins with the argument, the window's own object, its
// client object and the client object of each of its child windows, shown or not (the states say),
// one line each, tab-separated, as UTF-8:
//   window|client|control <class> <role> <name> <value> <states> <child count>
// each followed by one "item" line for each child element that is no window (a list's items), with its
// role, name and states, and a drop-down list by one "string" line for each of its items' texts as it
// hands them to another process. Used by the Wine tests, which run it beside the real program.
// With a window class as the second argument, only the controls of that class: a program that is busy
// answers each question only when it lets its windows catch up, so that fewer questions see it sooner.
// Exit code 0 when at least one window was found, 1 otherwise.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                          nullptr, nullptr);
    return narrow;
}

// A text of the object, "-" where it has none, with tabs and line breaks shown as blanks so that each
// object stays on its line.
std::string Shown(BSTR text, HRESULT result)
{
    if (FAILED(result) || text == nullptr)
        return "-";
    std::wstring wide(text, ::SysStringLen(text));
    ::SysFreeString(text);
    for (wchar_t& c : wide)
        if (c == L'\t' || c == L'\r' || c == L'\n')
            c = L' ';
    return Utf8(wide);
}

std::string RoleOf(IAccessible& object, VARIANT child)
{
    VARIANT role;
    ::VariantInit(&role);
    if (FAILED(object.get_accRole(child, &role)) || role.vt != VT_I4)
        return "-";
    wchar_t text[128] = {};
    ::GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
    return Utf8(text);
}

std::string StatesOf(IAccessible& object, VARIANT child)
{
    VARIANT state;
    ::VariantInit(&state);
    if (FAILED(object.get_accState(child, &state)) || state.vt != VT_I4)
        return "-";
    std::string states;
    for (DWORD bit = 1; bit != 0 && bit <= 0x40000000u; bit <<= 1) {
        if ((static_cast<DWORD>(state.lVal) & bit) == 0)
            continue;
        wchar_t text[128] = {};
        ::GetStateTextW(bit, text, 128);
        states += (states.empty() ? "" : ",") + Utf8(text);
    }
    return states.empty() ? "normal" : states;
}

VARIANT Self()
{
    VARIANT self;
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return Utf8(name);
}

void PrintObject(const char* kind, HWND window, LONG id)
{
    IAccessible* object = nullptr;
    const HRESULT found = ::AccessibleObjectFromWindow(window, static_cast<DWORD>(id), __uuidof(IAccessible),
                                                       reinterpret_cast<void**>(&object));
    if (FAILED(found) || object == nullptr) {
        std::printf("%s\t%s\tno object (%08lx)\n", kind, ClassOf(window).c_str(),
                    static_cast<unsigned long>(found));
        return;
    }
    const VARIANT self = Self();
    BSTR name = nullptr;
    const HRESULT named = object->get_accName(self, &name);
    BSTR value = nullptr;
    const HRESULT valued = object->get_accValue(self, &value);
    long count = 0;
    if (FAILED(object->get_accChildCount(&count)))
        count = -1;
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%ld\n", kind, ClassOf(window).c_str(), RoleOf(*object, self).c_str(),
                Shown(name, named).c_str(), Shown(value, valued).c_str(), StatesOf(*object, self).c_str(),
                count);
    // The elements that are no windows of their own: a list's items.
    if (count > 0) {
        std::vector<VARIANT> children(static_cast<size_t>(count));
        long got = 0;
        if (SUCCEEDED(::AccessibleChildren(object, 0, count, children.data(), &got)))
            for (long i = 0; i < got; ++i) {
                VARIANT& child = children[static_cast<size_t>(i)];
                if (child.vt == VT_I4) {
                    BSTR itemName = nullptr;
                    const HRESULT itemNamed = object->get_accName(child, &itemName);
                    std::printf("item\t%s\t%s\t%s\n", RoleOf(*object, child).c_str(),
                                Shown(itemName, itemNamed).c_str(), StatesOf(*object, child).c_str());
                }
                ::VariantClear(&child);
            }
    }
    object->Release();
}

// The items of a drop-down list as the list hands them to another process, which the system's
// accessibility proxy of a list reads: only a list that keeps its strings can.
void PrintListStrings(HWND window)
{
    const LRESULT count = ::SendMessageW(window, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == CB_ERR) {
            std::printf("string\t-\n");
            continue;
        }
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(window, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        std::printf("string\t%s\n", Utf8(text).c_str());
    }
}

struct Search
{
    std::wstring Title;
    std::string Class; // empty: every control, and the window itself
    int Found = 0;
};

BOOL CALLBACK PrintControl(HWND window, LPARAM parameter)
{
    const auto& search = *reinterpret_cast<const Search*>(parameter);
    if (!search.Class.empty() && ClassOf(window) != search.Class)
        return TRUE;
    PrintObject("control", window, OBJID_CLIENT);
    if (ClassOf(window) == "ComboBox")
        PrintListStrings(window);
    return TRUE;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM parameter)
{
    auto& search = *reinterpret_cast<Search*>(parameter);
    wchar_t title[256] = {};
    ::GetWindowTextW(window, title, 256);
    if (!::IsWindowVisible(window) || std::wstring_view(title).substr(0, search.Title.size()) != search.Title)
        return TRUE;
    ++search.Found;
    if (search.Class.empty()) {
        PrintObject("window", window, OBJID_WINDOW);
        PrintObject("client", window, OBJID_CLIENT);
    }
    ::EnumChildWindows(window, &PrintControl, parameter);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: msaa_probe TITLE [CLASS]\n");
        return 2;
    }
    ::CoInitialize(nullptr);
    Search search{argv[1], argc == 3 ? Utf8(argv[2]) : std::string()};
    ::EnumWindows(&PrintWindow, reinterpret_cast<LPARAM>(&search));
    std::fflush(stdout);
    ::CoUninitialize();
    return search.Found > 0 ? 0 : 1;
}
