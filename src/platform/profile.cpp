#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/ini.h"
#include "platform/profile_file.h"
#include "platform/profile_text.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace pellarn {
namespace {

// A value in a surrounding pair of double or single quotes reads as the quoted text, as the Windows
// profile reader takes it.
std::string_view Unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

[[noreturn]] void RaiseWriteError(const std::string& windowsPath)
{
    throw RaisedError(windowsPath + " に書き込めません");
}

// Reads the file (when it is there), sets the key in its text and writes it back in its own encoding.
bool ReplaceProfileFile(const std::string& windowsPath, std::string_view section, std::string_view key,
                        std::string_view value)
{
    ProfileText text;
    switch (ProbeProfileFile(windowsPath)) {
    case ProfileFileState::Missing:
        break;
    case ProfileFileState::Present: {
        std::optional<std::string> bytes = ReadProfileText(windowsPath);
        if (!bytes)
            return false;
        text = DecodeProfileBytes(std::move(*bytes));
        break;
    }
    case ProfileFileState::Unusable:
        return false;
    }
    text.Text = SetIniValue(text.Text, section, key, value);
    return ReplaceProfileText(windowsPath, EncodeProfileBytes(std::move(text)));
}

} // namespace

int32_t ReadProfileInt(const std::string& windowsPath, std::string_view section, std::string_view key,
                       int32_t fallback)
{
    try {
        std::optional<std::string> bytes = ReadProfileText(windowsPath);
        if (!bytes)
            return fallback;
        const ProfileText text = DecodeProfileBytes(std::move(*bytes));
        std::optional<std::string> value = FindIniValue(text.Text, section, key);
        return value ? ParseProfileInt(Unquoted(*value), fallback) : fallback;
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left reads as no file: the reader has no failure of its own.
        return fallback;
    } catch (const std::length_error&) {
        return fallback;
    }
}

void WriteProfileValue(const std::string& windowsPath, std::string_view section, std::string_view key,
                       std::string_view value)
{
    bool written = false;
    try {
        written = ReplaceProfileFile(windowsPath, section, key, value);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!written)
        RaiseWriteError(windowsPath);
}

} // namespace pellarn
