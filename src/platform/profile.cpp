#include "platform/profile.h"

#include "platform/errors.h"
#include "platform/ini.h"
#include "platform/profile_file.h"
#include "platform/profile_text.h"

#include <new>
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
    std::string bytes;
    switch (ProbeProfileFile(windowsPath)) {
    case ProfileFileState::Missing:
        break;
    case ProfileFileState::Present: {
        std::optional<std::string> read = ReadProfileText(windowsPath);
        if (!read)
            return false;
        bytes = std::move(*read);
        break;
    }
    case ProfileFileState::Unusable:
        return false;
    }
    return ReplaceProfileText(windowsPath, SetProfileValue(std::move(bytes), section, key, value));
}

} // namespace

std::optional<std::string> FindProfileValue(std::string bytes, std::string_view section, std::string_view key)
{
    const ProfileText text = DecodeProfileBytes(std::move(bytes));
    std::optional<std::string> value = FindIniValue(text.Text, section, key);
    if (value)
        value = std::string(Unquoted(*value));
    return value;
}

std::string SetProfileValue(std::string bytes, std::string_view section, std::string_view key,
                            std::string_view value)
{
    ProfileText text = DecodeProfileBytes(std::move(bytes));
    text.Text = SetIniValue(text.Text, section, key, value);
    return EncodeProfileBytes(std::move(text));
}

std::optional<std::string> ReadProfileValue(const std::string& windowsPath, std::string_view section,
                                            std::string_view key)
{
    try {
        std::optional<std::string> bytes = ReadProfileText(windowsPath);
        if (!bytes)
            return std::nullopt;
        return FindProfileValue(std::move(*bytes), section, key);
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left reads as no file: the reader has no failure of its own.
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

int32_t ReadProfileInt(const std::string& windowsPath, std::string_view section, std::string_view key,
                       int32_t fallback)
{
    const std::optional<std::string> value = ReadProfileValue(windowsPath, section, key);
    return value ? ParseProfileInt(*value, fallback) : fallback;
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
