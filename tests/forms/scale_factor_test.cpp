#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/forms.h"
#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// Captionless controls, so that what is compared is their frames, markers and bars, not the hinting of
// text, which differs between sizes.
class PartsWindow : public TForm
{
  public:
    PartsWindow()
    {
        SetClientWidth(321);
        SetClientHeight(160);
        CheckedChk.SetChecked(true);
        SelectedRadioBtn.SetChecked(true);
        PrgBar.SetMax(26);
        PrgBar.SetPosition(13);
    }
    TCheckBox PlainChk{*this, {8, 8, 17, 17, 0}, ""};
    TCheckBox CheckedChk{*this, {32, 8, 17, 17, 1}, ""};
    TRadioButton PlainRadioBtn{*this, {56, 8, 17, 17, 2}, ""};
    TRadioButton SelectedRadioBtn{*this, {80, 8, 17, 17, 3}, ""};
    TComboBox DriveLst{*this, {8, 32, 305, 26, 4}};
    TProgressBar PrgBar{*this, {8, 64, 305, 17, 5}};
    TButton OKBtn{*this, {120, 88, 97, 25, 6}, "", ButtonKind::OK};
    TGroupBox CustomGrp{*this, {8, 120, 305, 32, 7}, ""};
};

// The environment variable set for the life of the object, then as it was.
class ScopedVariable
{
  public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Rendering
{
    QImage Image;                        // grey, in device pixels
    double Ratio = 0;                    // device pixels per designed pixel
    std::map<std::string, QRect> Places; // in designed pixels
};

// The window drawn by an application of its own on a screen scaled by the factor given, as a desktop
// scales it.
Rendering Render(const char* factor)
{
    ScopedVariable scale("QT_SCREEN_SCALE_FACTORS", factor);
    TApplication app;
    PartsWindow window;
    window.Show();
    const QPixmap pixmap = FormsBackend::Form(window).Widget->grab();
    Rendering rendering;
    rendering.Image = pixmap.toImage().convertToFormat(QImage::Format_Grayscale8);
    rendering.Ratio = pixmap.devicePixelRatio();
    const auto place = [](const TControl& control) {
        return QRect(control.Left(), control.Top(), control.Width(), control.Height());
    };
    rendering.Places = {
        {"check box", place(window.PlainChk)},
        {"checked check box", place(window.CheckedChk)},
        {"radio button", place(window.PlainRadioBtn)},
        {"selected radio button", place(window.SelectedRadioBtn)},
        // Its arrow: the box's right end.
        {"drop-down list", place(window.DriveLst).adjusted(window.DriveLst.Width() - 24, 0, 0, 0)},
        {"progress bar", place(window.PrgBar)},
        {"push button", place(window.OKBtn)},
        {"group box", place(window.CustomGrp)},
    };
    window.Hide();
    return rendering;
}

QRect DevicePlace(const Rendering& rendering, const QRect& place)
{
    const double ratio = rendering.Ratio;
    return QRect(qRound(place.x() * ratio), qRound(place.y() * ratio), qRound(place.width() * ratio),
                 qRound(place.height() * ratio));
}

// The mean difference in grey levels between a part drawn at 1 and the same part drawn at the factor
// and brought back to the size of 1.
double Difference(const Rendering& one, const Rendering& scaled, const QRect& place)
{
    const QImage base = one.Image.copy(place);
    const QImage back = scaled.Image.copy(DevicePlace(scaled, place))
                            .scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            sum += std::abs(qGray(base.pixel(x, y)) - qGray(back.pixel(x, y)));
    return sum / (base.width() * base.height());
}

// The dark pixels of a part (its marks, arrow and bar), counted in designed pixels.
double Ink(const Rendering& rendering, const QRect& place)
{
    const QImage image = rendering.Image.copy(DevicePlace(rendering, place));
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
    return dark / (rendering.Ratio * rendering.Ratio);
}

// A part that the style sizes by the font resolution instead of the factor comes back at a half or
// two thirds of its size: 16 to 35 grey levels off on average, or with a fifth to two fifths of its
// ink, where a part grown alike differs only in its anti-aliased edges, by at most 9 grey levels at
// 1.5, and keeps at least 0.7 of its ink.
TEST(ScaleFactor, EveryPartOfAFormGrowsWithTheScreenFactor)
{
    const Rendering one = Render("1");
    for (const char* factor : {"1.5", "2"}) {
        SCOPED_TRACE(factor);
        const Rendering scaled = Render(factor);
        ASSERT_DOUBLE_EQ(scaled.Ratio, std::atof(factor)) << "the factor took no effect";
        for (const auto& [name, place] : one.Places) {
            EXPECT_LT(Difference(one, scaled, place), 12) << name;
            if (const double ink = Ink(one, place); ink > 0) {
                EXPECT_GT(Ink(scaled, place), 0.5 * ink) << name;
                EXPECT_LT(Ink(scaled, place), 2 * ink) << name;
            }
        }
    }
}

} // namespace
} // namespace pellarn
