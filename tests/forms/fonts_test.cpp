#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>

#include "platform/forms.h"
#include "platform/qt/backend.h"

namespace pellarn {
namespace {

struct FaceCase
{
    std::string face;
    std::string family;
};

void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << c.face;
}

class HostFontTest : public ::testing::TestWithParam<FaceCase>
{
  protected:
    TApplication app;
};

TEST_P(HostFontTest, DesignedFacesMapToInstalledGothicFaces)
{
    const QFont font = HostFont({GetParam().face, 19});
    const QFontInfo info(font);
    EXPECT_EQ(info.family().toStdString(), GetParam().family);
    EXPECT_EQ(info.pixelSize(), 19);
    // Japanese comes from a face that holds it: never boxes.
    const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("IPAPGothic")));
    EXPECT_TRUE(raw.supportsCharacter(QChar(0x8A00))); // 言
    EXPECT_TRUE(font.families().contains(QStringLiteral("IPAPGothic")));
}

INSTANTIATE_TEST_SUITE_P(Faces, HostFontTest,
                         ::testing::Values(FaceCase{"ＭＳ Ｐゴシック", "IPAPGothic"},
                                           FaceCase{"Terminal", "IPAGothic"}));

TEST(FormFontTest, ControlsTakeTheFormsFontAndTheListItsOwn)
{
    TApplication app;
    TForm form;
    TLabel label(form, {8, 8, 10, 12}, "使用する言語を選択してください。");
    TComboBox list(form, {8, 40, 361, 26, 0});
    form.SetFont({"ＭＳ Ｐゴシック", 12});
    list.SetFont({"Terminal", 19});
    const QFontInfo labelFont(FormsBackend::Control(label).Widget->font());
    EXPECT_EQ(labelFont.family().toStdString(), "IPAPGothic");
    EXPECT_EQ(labelFont.pixelSize(), 12);
    const QFontInfo listFont(FormsBackend::Control(list).Widget->font());
    EXPECT_EQ(listFont.family().toStdString(), "IPAGothic");
    // Fixed pitch: the drive list's columns line up.
    const QFontMetrics metrics(FormsBackend::Control(list).Widget->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
}

} // namespace
} // namespace pellarn
