#pragma once
// Temporary folders and a drive table that maps letters onto them, for tests of the file layer.

#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Host-side file helpers for setting a scene and looking at the result.
inline void WriteHostFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadHostFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every path below a host folder, folders with a final "/", with each file's content; none when the
// folder is missing.
inline std::map<std::string, std::string> HostTree(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(item.path(), folder).string();
        if (item.is_directory())
            found[relative + "/"] = "";
        else
            found[relative] = ReadHostFile(item.path().string());
    }
    return found;
}

// HostTree with each entry's permission bits in front of its content ("644 bytes", "755 " for a
// folder), and a link as "link -> target": a card compared with it must match name for name, byte for
// byte and mode for mode. Links are listed, never followed.
inline std::map<std::string, std::string> HostTreeWithModes(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string relative = std::filesystem::relative(item.path(), folder).string();
        if (item.is_symlink()) {
            found[relative] = "link -> " + std::filesystem::read_symlink(item.path()).string();
            continue;
        }
        char mode[8];
        std::snprintf(
            mode, sizeof mode, "%o ",
            static_cast<unsigned>(item.symlink_status().permissions() & std::filesystem::perms::mask));
        if (item.is_directory())
            found[relative + "/"] = mode;
        else
            found[relative] = mode + ReadHostFile(item.path().string());
    }
    return found;
}

// Makes a link in folder to its sub-folder target, named stem and a number, that the folder's listing
// hands out before target itself; the link's name, or empty when none of a hundred names does.
inline std::string MakeLinkListedBefore(const std::string& folder, const std::string& target,
                                        const std::string& stem)
{
    for (int number = 0; number < 100; ++number) {
        const std::string name = stem + std::to_string(number);
        std::filesystem::create_directory_symlink(target, folder + "/" + name);
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string met = item.path().filename().string();
            if (met == name)
                return name;
            if (met == target)
                break;
        }
        std::filesystem::remove(folder + "/" + name);
    }
    return "";
}

inline bool HostExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

inline void MakeReadOnly(const std::string& path)
{
    chmod(path.c_str(), 0444);
}

inline bool IsRoot()
{
    return geteuid() == 0;
}

// A small tmpfs mounted on a fresh folder, unmounted at the end; needs root.
class TmpfsMount
{
  public:
    explicit TmpfsMount(const std::string& size)
    {
        const std::string options = "size=" + size;
        mounted_ = mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_)
            umount2(folder_.Path().c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Path() const { return folder_.Path(); }
    std::string operator/(const std::string& name) const { return folder_ / name; }
    // Makes the medium write-protected from now on.
    bool RemountReadOnly()
    {
        return mount(nullptr, folder_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    TempFolder folder_;
    bool mounted_ = false;
};

// A test with drive E: mapped onto a fresh temporary folder, the card.
class CardTest : public ::testing::Test
{
  protected:
    std::string Host(const std::string& relative) const { return card_ / relative; }
    const std::string& CardRoot() const { return card_.Path(); }

  private:
    TempFolder card_;
    TestDrives drives_{'E', card_.Path()};
};

} // namespace pellarn::testing
