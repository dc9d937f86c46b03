#include <QApplication>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// The faces come from packages the program is installed with: DejaVu for Latin text, IPA for
// Japanese. The IPA faces, like the Japanese Windows faces they stand in for, draw "\" as a yen sign,
// so Latin text never takes them: a path must read "E:\" on Linux. Japanese text falls back to the
// IPA Gothic faces, never to boxes or a Mincho face. Nothing depends on the desktop's font, which
// under a Japanese locale is itself a yen-sign face and whose widths the layouts were not made for.
const QString latin = QStringLiteral("DejaVu Sans");
const QString latinFixed = QStringLiteral("DejaVu Sans Mono");
const QString gothicProportional = QStringLiteral("IPAPGothic");
const QString gothicFixed = QStringLiteral("IPAGothic");

bool IsFixedPitchFace(const std::string& face)
{
    return face == "Terminal" || face == "ＭＳ ゴシック" || face == "MS Gothic";
}

bool IsProportionalGothicFace(const std::string& face)
{
    return face.empty() || face == "ＭＳ Ｐゴシック" || face == "MS PGothic";
}

} // namespace

QStringList HostFamilies(const std::string& face)
{
    if (IsFixedPitchFace(face))
        return {latinFixed, gothicFixed, gothicProportional};
    QStringList families;
    if (!IsProportionalGothicFace(face))
        families << ToQt(face);
    families << latin << gothicProportional << gothicFixed;
    return families;
}

QFont HostFont(const FontSpec& font)
{
    QFont result;
    result.setFamilies(HostFamilies(font.Face));
    result.setPixelSize(font.PixelHeight);
    result.setStyleHint(IsFixedPitchFace(font.Face) ? QFont::TypeWriter : QFont::SansSerif);
    return result;
}

void SetApplicationFont()
{
    // Message boxes take the application's font: the same faces, at the desktop's size in points
    // taken at 96 dpi, as the forms' pixels are. A desktop's larger font resolution (Xft.dpi) would
    // otherwise grow the boxes alone, while a scale factor grows these pixels with the forms'.
    QFont font = QApplication::font();
    font.setFamilies(HostFamilies(""));
    if (font.pointSizeF() > 0)
        font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
    QApplication::setFont(font);
}

} // namespace pellarn
