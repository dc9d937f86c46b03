#pragma once
// Temporary folders and a drive table that maps letters onto them, for tests of the file layer.

#include "platform/drive_table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace pellarn::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
  public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellarn-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes a drive table with the given sections and makes it the process's table until destroyed.
class TestDrives
{
  public:
    // letter -> the section's key lines, e.g. {'E', "path=/tmp/x\ntype=removable\n"}
    explicit TestDrives(const std::map<char, std::string>& sections)
    {
        std::ofstream file(TablePath());
        for (const auto& [letter, keys] : sections)
            file << "[" << letter << "]\n" << keys << "\n";
        file.close();
        setenv("PELLARN_DRIVES", TablePath().c_str(), 1);
        ResetCurrentDrives();
    }
    // One drive mapped onto a host folder.
    TestDrives(char letter, const std::string& hostRoot)
        : TestDrives(std::map<char, std::string>{{letter, "path=" + hostRoot + "\ntype=removable\n"}})
    {
    }
    ~TestDrives()
    {
        unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
    }
    TestDrives(const TestDrives&) = delete;
    TestDrives& operator=(const TestDrives&) = delete;

    std::string TablePath() const { return folder_ / "drives.ini"; }

  private:
    TempFolder folder_;
};

} // namespace pellarn::testing
