/*
 * Gathers a volume's label, UUID and file-system type. ReadVolumeNames finds the udev database
 * entry by device number and has ParseUdevProperties split it into keys and values; for a label or
 * UUID that is still empty it searches the /dev/disk links by device name. Escaped names from
 * either source pass through DecodeHexEscapes.
 */
#include "platform/posix/udev_data.h"

#include "platform/hex_digit.h"
#include "platform/posix/block_devices.h"

#include <filesystem>

namespace pellarn {
namespace {

namespace fs = std::filesystem;

// The name of the link in a /dev/disk folder that points to the device, decoded; empty when none.
std::string FindLinkTo(const std::string& folder, const std::string& deviceName)
{
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        // The links are usually relative, such as ../../sdb1, so only the last part of the target
        // is compared.
        if (!linkError && target.filename() == deviceName)
            return DecodeHexEscapes(entry.path().filename().string());
    }
    return {};
}

} // namespace

std::string DecodeHexEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An incomplete escape is copied as it stands. In "MY\x20CARD" the backslash is at i = 2;
        // the digits 2 and 0 give 32, a blank, and the skip of 3 plus the loop's own step lead to
        // the "C".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
            HexDigit(text[i + 3]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        decoded += text[i];
    }
    return decoded;
}

std::map<std::string, std::string> ParseUdevProperties(std::string_view text)
{
    std::map<std::string, std::string> properties;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        // The first "=" divides key from value, so a value may hold more of them. In
        // "E:ID_FS_TYPE=vfat" it is at 12, and the key is the 10 characters from position 2. After
        // the "E:" test it cannot lie before 2, so the subtraction below does not wrap.
        if (line.size() < 2 || line.substr(0, 2) != "E:" || equals == std::string_view::npos)
            continue;
        // emplace keeps the first value when a key is repeated.
        properties.emplace(std::string(line.substr(2, equals - 2)), std::string(line.substr(equals + 1)));
    }
    return properties;
}

VolumeNames ReadVolumeNames(const std::string& root, unsigned major, unsigned minor,
                            const std::string& deviceName)
{
    VolumeNames names;
    const std::string entry = ReadWholeFile(
        UnderRoot(root, "/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor)));
    const std::map<std::string, std::string> properties = ParseUdevProperties(entry);
    names.InUdevDatabase = properties.contains("ID_FS_TYPE") || properties.contains("ID_FS_USAGE");
    // Null means the key is absent, which differs from a present but empty value: an empty encoded
    // label still keeps the plain one from being used.
    auto property = [&](const char* key) -> const std::string* {
        auto found = properties.find(key);
        return found == properties.end() ? nullptr : &found->second;
    };
    // The encoded label keeps what ID_FS_LABEL turns into "_" (blanks, slashes).
    if (const std::string* encoded = property("ID_FS_LABEL_ENC"))
        names.Label = DecodeHexEscapes(*encoded);
    else if (const std::string* plain = property("ID_FS_LABEL"))
        names.Label = *plain;
    if (const std::string* encoded = property("ID_FS_UUID_ENC"))
        names.Uuid = DecodeHexEscapes(*encoded);
    else if (const std::string* plain = property("ID_FS_UUID"))
        names.Uuid = *plain;
    if (const std::string* type = property("ID_FS_TYPE"))
        names.FileSystemType = *type;

    if (!deviceName.empty()) {
        if (names.Label.empty())
            names.Label = FindLinkTo(UnderRoot(root, "/dev/disk/by-label"), deviceName);
        if (names.Uuid.empty())
            names.Uuid = FindLinkTo(UnderRoot(root, "/dev/disk/by-uuid"), deviceName);
    }
    return names;
}

} // namespace pellarn
