/*
 * Builds and removes the surroundings each test runs in. SetUp makes a new folder, maps C: to its
 * subfolder c through a drive table named in PELLARN_DRIVES, installs the recording services and
 * clears the language state; TearDown undoes this before the fixture is destroyed. WriteIni and
 * ReadIni reach from the host side the same file that the code under test knows as
 * C:\pellarn-setup.ini.
 */
#pragma once
// What the text tests share: application services that record what they are asked, and a temporary
// folder that drive C: stands for, holding the program file's INI file.

#include "platform/application_services.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pellarn {

class RecordingServices : public ApplicationServices
{
  public:
    void ShowMessage(const std::string& text) override { Messages.push_back(text); }
    // Counts the request and returns, so a fatal error does not end the test process.
    void Terminate() override { ++TerminateRequests; }
    bool Terminated() const override { return TerminateRequests > 0; }
    std::string ExeName() const override { return ExePath; }

    std::vector<std::string> Messages;
    int TerminateRequests = 0;
    std::string ExePath = "C:\\pellarn-setup";
};

class TextTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellarn-text-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Base = pattern;
        Drive = Base / "c";
        std::filesystem::create_directory(Drive);
        PointDriveAt(Drive);
        SetServices(&Services);
        ResetMLStateForTests();
    }

    void TearDown() override
    {
        ResetMLStateForTests();
        // Services is a member of this fixture, so the global pointer must be cleared before it is
        // destroyed.
        SetServices(nullptr);
        ::unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
        std::error_code ignored;
        std::filesystem::remove_all(Base, ignored);
    }

    void PointDriveAt(const std::filesystem::path& root)
    {
        const std::filesystem::path table = Base / "drives.ini";
        // The temporary stream closes at the end of this statement, so the table is complete
        // before the drives are reset.
        std::ofstream(table) << "[C]\npath=" << root.string() << "\ntype=fixed\n";
        ::setenv("PELLARN_DRIVES", table.c_str(), 1);
        ResetCurrentDrives();
    }

    std::filesystem::path IniPath() const { return Drive / "pellarn-setup.ini"; }

    void WriteIni(const std::string& text) const { std::ofstream(IniPath(), std::ios::binary) << text; }

    std::optional<std::string> ReadIni() const
    {
        std::ifstream in(IniPath(), std::ios::binary);
        // A file that cannot be opened gives nullopt, an empty one gives "".
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    RecordingServices Services;
    std::filesystem::path Base;
    std::filesystem::path Drive;
};

} // namespace pellarn
