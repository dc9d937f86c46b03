// A window whose Start button runs a long handler in the busy mode, for the Xvfb test of that mode.
//
//   busy_window FOLDER [--no-keep-responsive]
//
// The handler marks its start with the file "busy" in FOLDER, shows its progress in the caption, a
// label and a bar, and runs until the file "stop" appears there; the file "idle" marks the end of its
// busy mode. Without KeepResponsive the handler never lets the window catch up, as one that ignores
// the busy mode would. What the window's controls receive is written to standard output, a line each.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/forms.h"

namespace pellarn {
namespace {

void Log(const std::string& line)
{
    std::cout << line << std::endl;
}

class BusyWindow : public TForm
{
  public:
    BusyWindow(std::filesystem::path folder, bool keepResponsive)
        : folder_(std::move(folder)), keepResponsive_(keepResponsive)
    {
        SetCaption("Busy test");
        SetClientWidth(320);
        SetClientHeight(120);
        PrgBar.SetMax(100);
        StartBtn.OnClick = [this](TObject*) { StartBtnClick(); };
        OptionChk.OnClick = [](TObject*) { Log("option"); };
        CancelBtn.OnClick = [this](TObject*) {
            Log("cancel");
            Close();
        };
    }

    TCheckBox OptionChk{*this, {16, 8, 200, 17, 0}, "Option"};
    TProgressBar PrgBar{*this, {16, 32, 288, 17}};
    TLabel StateLbl{*this, {16, 60, 200, 12}, "Ready"};
    TButton StartBtn{*this, {8, 88, 75, 25, 1}, "Start"};
    TButton CancelBtn{*this, {96, 88, 75, 25, 2}, "Cancel", ButtonKind::Cancel};

  private:
    void StartBtnClick()
    {
        Log("start");
        {
            BusyScope busy;
            std::ofstream(folder_ / "busy").put('\n');
            for (int step = 1; !std::filesystem::exists(folder_ / "stop"); ++step) {
                SetCaption("Copy... " + std::to_string(step));
                StateLbl.SetCaption("Copy... " + std::to_string(step) + " / many");
                PrgBar.SetPosition(step % 101);
                if (keepResponsive_)
                    Application().KeepResponsive();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        SetCaption("Busy test");
        StateLbl.SetCaption("Ready");
        std::ofstream(folder_ / "idle").put('\n');
        Log("idle");
    }

    std::filesystem::path folder_;
    bool keepResponsive_;
};

} // namespace
} // namespace pellarn

int main(int argc, char** argv)
{
    using namespace pellarn;
    if (argc < 2) {
        std::cerr << "usage: busy_window FOLDER [--no-keep-responsive]\n";
        return 2;
    }
    const bool keepResponsive = !(argc > 2 && std::strcmp(argv[2], "--no-keep-responsive") == 0);
    TApplication app;
    app.SetTitle("Busy test");
    app.CreateForm<BusyWindow>(argv[1], keepResponsive);
    app.Run();
    Log("end");
    return 0;
}
