/*
 * Checks that the fonts made for forms draw a backslash as a backslash and Japanese text without
 * missing glyphs. Two helpers do the measuring: one renders a single character and judges where
 * its dark pixels lie, the other lays out a text and lists the faces that drew it. The tests apply
 * them to faces as forms name them, to plain faces and to the application font, and then compare
 * the fonts that controls on a form end up with. The last test starts this same executable again
 * under a Japanese locale with a filter that names the suites, so a suite renamed here must be
 * renamed there too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>

#include "platform/forms.h"
#include "platform/qt/backend.h"

extern char** environ;

namespace pellarn {
namespace {

// Ink of one character by quadrant of its inked box: a backslash runs from the top left to the
// bottom right, where a yen sign's arms fill the top right as well and its stem both bottom halves.
bool DrawsBackslash(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The 8 extra pixels leave a margin of 4 on each side, so a stroke that overhangs its advance
    // width is still inside the image.
    QImage image(metrics.horizontalAdvance(QLatin1Char('\\')) + 8, metrics.height() + 8,
                 QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 4 + metrics.ascent(), QStringLiteral("\\"));
    }
    // The bounds start inside out, so the first dark pixel sets all four; right stays -1 when
    // nothing dark was drawn.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return false;
    int onDiagonal = 0;
    int offDiagonal = 0;
    // The bounds are inclusive: columns 4 to 9 give 6.5 and split three and three, while columns 4
    // to 8 give 6 and column 6 counts as right.
    const double midX = (left + right) / 2.0;
    const double midY = (top + bottom) / 2.0;
    // A pixel is on the diagonal when both comparisons agree, that is top left or bottom right.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++((x < midX) == (y < midY) ? onDiagonal : offDiagonal);
    // The ink off the diagonal must stay under a quarter of the ink on it: with 40 pixels on, 9
    // off pass and 10 fail.
    return offDiagonal * 4 < onDiagonal;
}

// The faces that draw the text, one per run; empty when a character has no glyph and would be a box.
QStringList FacesDrawing(const QFont& font, const QString& text)
{
    // The layout falls back to other faces for characters the font lacks, so the runs show what is
    // really used and not what was asked for.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Only one line is created, so it must be wide enough for the whole text; what did not fit
    // would get no glyphs and go unchecked.
    layout.createLine().setLineWidth(100000);
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        // Glyph 0 is the font's missing-character box. One of them discards the names gathered so
        // far, so callers only test for an empty list.
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return {};
        faces << run.rawFont().familyName();
    }
    return faces;
}

// Kana, kanji, Latin letters, digits and a backslash are mixed so that one string can need more
// than one face.
const QStringList japaneseTexts = {QStringLiteral("使用する言語を選択してください。"),
                                   QStringLiteral("キャンセル"),
                                   QStringLiteral("E:\\ にインストール済のファイルをバックアップする。"),
                                   QStringLiteral("950 CHT 繁體中文サポート (約1MByte)"),
                                   QStringLiteral("E: の Ver2.05 をアップデートする")};

struct FaceCase
{
    std::string face; // as a form names it; empty: the forms' default face
    // The family that must draw Latin text, also when the form names a Japanese face.
    std::string latinFamily;
    // Selects the fixed or the proportional gothic names as the accepted ones, and turns on the
    // equal width check.
    bool fixedPitch;
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// FaceCase.
void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << (c.face.empty() ? "(default)" : c.face);
}

class FaceTest : public ::testing::TestWithParam<FaceCase>
{
  protected:
    // Qt needs an application object before fonts are measured or painted; each case gets a fresh
    // one with its fixture.
    TApplication app;
};

TEST_P(FaceTest, PathsShowABackslashAndJapaneseAGothicFace)
{
    const QFont font = HostFont({GetParam().face, 19});
    // QFontInfo tells the family that was matched, where the QFont itself would only repeat the
    // requested name.
    EXPECT_EQ(QFontInfo(font).family().toStdString(), GetParam().latinFamily);
    EXPECT_EQ(QFontInfo(font).pixelSize(), 19);
    EXPECT_TRUE(DrawsBackslash(font)) << "\"\\\" comes out as a yen sign";
    const QString latin = ToQt(GetParam().latinFamily);
    // The list must hold exactly one entry, so the backslash and brackets cannot have come from a
    // fallback face.
    EXPECT_EQ(FacesDrawing(font, QStringLiteral("E:\\ Removable [CARD]")), QStringList{latin});
    // The IPA faces name themselves in Japanese under a Japanese locale.
    const QStringList gothic =
        GetParam().fixedPitch ? QStringList{QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")}
                              : QStringList{QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")};
    for (const QString& text : japaneseTexts) {
        const QStringList faces = FacesDrawing(font, text);
        EXPECT_FALSE(faces.isEmpty()) << "boxes in " << text.toStdString();
        // The Latin face is accepted as well, because several of the texts contain ASCII
        // characters.
        for (const QString& face : faces)
            EXPECT_TRUE(gothic.contains(face) || face == latin)
                << face.toStdString() << " in " << text.toStdString();
    }
    if (GetParam().fixedPitch) {
        const QFontMetrics metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceTest,
                         ::testing::Values(FaceCase{"", "DejaVu Sans", false},
                                           FaceCase{"ＭＳ Ｐゴシック", "DejaVu Sans", false},
                                           FaceCase{"Terminal", "DejaVu Sans Mono", true}));

// Tests the detector itself: if it accepted everything, the backslash checks of the other tests
// would pass without proving anything.
TEST(FaceCheckTest, AYenSignFaceIsTold)
{
    TApplication app;
    EXPECT_FALSE(DrawsBackslash(QFont(QStringLiteral("IPAGothic"))));
    EXPECT_FALSE(DrawsBackslash(QFont(QStringLiteral("IPAPGothic"))));
    EXPECT_TRUE(DrawsBackslash(QFont(QStringLiteral("DejaVu Sans"))));
}

TEST(ApplicationFontTest, MessageBoxesShowABackslashAndJapanese)
{
    TApplication app;
    const QFont font = QApplication::font();
    EXPECT_TRUE(DrawsBackslash(font));
    EXPECT_FALSE(
        FacesDrawing(font, QStringLiteral("C:\\prog\\pellarn-setup.ini に書き込めません.")).isEmpty());
}

// The form's font is set after both controls exist, so the label has to follow the change, while
// the list's own face and size 19 must win over the form's 12.
TEST(FormFontTest, ControlsTakeTheFormsFontAndTheListItsOwn)
{
    TApplication app;
    TForm form;
    TLabel label(form, {8, 8, 10, 12}, "使用する言語を選択してください。");
    TComboBox list(form, {8, 40, 361, 26, 0});
    form.SetFont({"ＭＳ Ｐゴシック", 12});
    list.SetFont({"Terminal", 19});
    const QFontInfo labelFont(FormsBackend::Control(label).Widget->font());
    EXPECT_EQ(labelFont.family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(labelFont.pixelSize(), 12);
    const QFontInfo listFont(FormsBackend::Control(list).Widget->font());
    EXPECT_EQ(listFont.family().toStdString(), "DejaVu Sans Mono");
    EXPECT_EQ(listFont.pixelSize(), 19);
}

// Under a Japanese locale the desktop's own font is a yen-sign face. Fontconfig reads the locale once
// per process, so the face tests run again in a process of their own.
TEST(JapaneseLocaleTest, FacesAreTheSame)
{
    // The link leads to the running binary whatever the working directory or the name it was
    // started by.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> variables;
    // Inherited locale variables are dropped because LC_ALL and LC_CTYPE take precedence over the
    // LANG added below.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("LANG=") && !text.starts_with("LC_ALL=") && !text.starts_with("LC_CTYPE=") &&
            !text.starts_with("LANGUAGE="))
            variables.emplace_back(text);
    }
    variables.emplace_back("LANG=ja_JP.UTF-8");
    // These pointers lead into the strings of variables, which must not grow or change from here
    // until the child is started.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // This test is left out of the filter; otherwise each child would start another one.
    std::string filter = "--gtest_filter=Faces/FaceTest.*:ApplicationFontTest.*:FormFontTest.*";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    // A failed start must end the test here, since waitpid with child still 0 would wait for any
    // child of the process group.
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // fails the check too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the face tests failed under LANG=ja_JP.UTF-8";
}

} // namespace
} // namespace pellarn
