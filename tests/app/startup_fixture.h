#pragma once
// A whole run of the program in-process, on the real widgets: the program file in a folder of its own
// on drive C:, cards as folders behind drive letters, scripted answers to every modal window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "drives/drive_dialog.h"
#include "platform/forms.h"
#include "platform/forms_testing.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"
#include "support/dialog_script.h"
#include "text/select_language_dialog.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

namespace pellarn {

class StartupFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pellarn-app.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "c" / "prog" / "pellarn2");
        std::filesystem::create_directories(root / "e");
        SetDrives("[C]\npath=" + (root / "c").string() + "\ntype=fixed\nlabel=SYSTEM\n" +
                  "[E]\npath=" + (root / "e").string() + "\ntype=removable\nlabel=CARD\n");
        ResetMLStateForTests();
        SetExeName("C:\\prog\\pellarn-setup");
    }

    void TearDown() override
    {
        unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
        ResetMLStateForTests();
        std::filesystem::remove_all(root);
    }

    void SetDrives(const std::string& table)
    {
        std::ofstream(root / "drives.ini") << table;
        setenv("PELLARN_DRIVES", (root / "drives.ini").c_str(), 1);
        ResetCurrentDrives();
    }

    std::filesystem::path IniPath() const { return root / "c" / "prog" / "pellarn-setup.ini"; }
    void WriteIni(const std::string& text) { std::ofstream(IniPath(), std::ios::binary) << text; }
    std::string ReadIni() const
    {
        std::ifstream file(IniPath(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Creates the windows as the program entry does and runs the event loop; whenReady runs in the
    // start-up tick, right after the sequence, unless the program was told to end.
    void RunProgram(std::function<void(TMain&)> whenReady = nullptr)
    {
        TMain& main = CreateSetupWindows(app);
        mainWindow = &main;
        main.StartupTimer.OnTimer = [this, &main, whenReady](TObject* sender) {
            main.StartupTimerTimer(sender);
            if (!app.Terminated() && whenReady)
                whenReady(main);
        };
        app.Run();
        EXPECT_EQ(script.Left(), 0u) << "answers that were not asked for";
    }

    TDrvSel& DrvSel() const { return *FindForm<TDrvSel>(); }
    TSelML& SelMLForm() const { return *FindForm<TSelML>(); }

    template <class Form> Form* FindForm() const
    {
        for (const ShownDialog& shown : ShownDialogs())
            if (auto* form = dynamic_cast<Form*>(shown.Form))
                return form;
        return nullptr;
    }

    std::filesystem::path root;
    TApplication app;
    DialogScript script;
    TMain* mainWindow = nullptr;
};

} // namespace pellarn
