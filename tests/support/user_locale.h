#pragma once
// The user's regional settings as the environment states them, for tests of number formatting. A
// German locale (decimal comma) is compiled into a private folder once per test program, so that the
// tests do not depend on the locales that the machine has installed.

#include "support/test_drives.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellarn::testing {

inline constexpr const char* GermanLocaleName = "de_DE.UTF-8";

// The folder that holds the compiled German locale; "" when localedef or its sources are missing.
inline const std::string& GermanLocaleFolder()
{
    static TempFolder folder;
    static const std::string path = [] {
        const std::string target = folder / GermanLocaleName;
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        // Warnings give a non-zero status; the locale's files are what counts.
        static_cast<void>(std::system(command.c_str()));
        return std::filesystem::exists(target + "/LC_NUMERIC") ? folder.Path() : std::string();
    }();
    return path;
}

// Sets LC_ALL, LC_NUMERIC and LANG to the given values (unset where none is given), letting the C
// library find the German locale where one of them names it; restores all of it at the end.
class UserLocale
{
  public:
    using Setting = std::pair<const char*, const char*>; // a variable's name and value

    UserLocale(std::initializer_list<Setting> settings) : UserLocale(std::vector<Setting>(settings)) {}
    explicit UserLocale(const std::vector<Setting>& settings)
    {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            if (std::string(name) != "LOCPATH")
                unsetenv(name);
        }
        for (const auto& [name, value] : settings) {
            setenv(name, value, 1);
            // Compiled only for the tests that ask for it: it takes a second or two.
            if (std::string(value) == GermanLocaleName && !GermanLocaleFolder().empty())
                setenv("LOCPATH", GermanLocaleFolder().c_str(), 1);
        }
    }
    ~UserLocale()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace pellarn::testing
