#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include "platform/qt/backend.h"

namespace pellarn {

QFont HostFont(const FontSpec& font)
{
    QStringList families;
    if (font.Face == "ＭＳ Ｐゴシック" || font.Face == "MS PGothic")
        families << QStringLiteral("IPAPGothic");
    else if (font.Face == "ＭＳ ゴシック" || font.Face == "MS Gothic" || font.Face == "Terminal")
        families << QStringLiteral("IPAGothic"); // fixed pitch, as the designed faces are
    else if (!font.Face.empty())
        families << ToQt(font.Face);
    else
        // The system font's family may be an alias ("Sans Serif") that a family list does not resolve.
        families << QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    // Japanese text falls back to a Gothic face, never to boxes or a Mincho face.
    families << QStringLiteral("IPAPGothic") << QStringLiteral("IPAGothic");
    QFont result;
    result.setFamilies(families);
    result.setPixelSize(font.PixelHeight);
    result.setStyleHint(QFont::SansSerif);
    return result;
}

} // namespace pellarn
