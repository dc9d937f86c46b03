#include <initializer_list>

#include "platform/win32/forms/backend.h"

namespace pellarn {
namespace {

int CALLBACK NoteFace(const LOGFONTW* /*font*/, const TEXTMETRICW* /*metrics*/, DWORD /*type*/, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool HasFace(const std::wstring& face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &wanted, &NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

// The first face of the list that the system has; a face that it would only substitute does not
// count, since the substitute's glyphs (a yen sign for "\" in a Japanese face) may not fit the text.
std::wstring FirstFace(std::initializer_list<const wchar_t*> faces)
{
    for (const wchar_t* face : faces)
        if (HasFace(face))
            return face;
    return L"MS Shell Dlg";
}

// The designed faces where the system has them. Elsewhere the nearest it has: a Japanese Gothic
// face, else a Latin face through which the system links one for Japanese text.
std::wstring HostFace(const std::string& face)
{
    if (face == "Terminal")
        return FirstFace({L"Terminal", L"Lucida Console", L"Courier New", L"DejaVu Sans Mono"});
    if (face.empty() || face == "ＭＳ Ｐゴシック" || face == "MS PGothic")
        return FirstFace({L"ＭＳ Ｐゴシック", L"MS PGothic", L"MS UI Gothic", L"Meiryo UI", L"Yu Gothic UI",
                          L"Segoe UI", L"Tahoma", L"DejaVu Sans"});
    const std::wstring wide = Wide(face);
    return HasFace(wide) ? wide : HostFace("");
}

} // namespace

HFONT CreateScaledFont(const FontSpec& font, UINT dpi)
{
    LOGFONTW wanted{};
    wanted.lfHeight = -Scaled(font.PixelHeight, dpi);
    wanted.lfWeight = FW_NORMAL;
    // The designed faces are of the Japanese character set; the system picks the face's own one.
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = HostFace(font.Face);
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&wanted);
}

} // namespace pellarn
