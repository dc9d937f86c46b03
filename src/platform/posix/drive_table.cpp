/*
 * Builds and keeps the table that maps drive letters to host folders. CurrentDrives fills the
 * state held by ProcessDrives on first use: from the file that PELLARN_DRIVES names, parsed line
 * by line into one pending entry per section, or else by detecting volumes and assigning letters.
 * RefreshDrives recomputes that table, by a new detection or by comparing the recorded volumes of
 * the named table with what their folders show now. A refresh replaces the entries, so a pointer
 * that Find gave earlier must not be used after it.
 */
#include "platform/posix/drive_table.h"

#include "platform/errors.h"
#include "platform/ini.h"
#include "platform/posix/drive_letters.h"
#include "platform/posix/loaded_drives.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/volumes.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pellarn {

// Keeps the entries sorted by letter: the search stops at the first letter not below the new one,
// which is either the same drive, replaced whole, or the place to insert before. The letter must
// already be upper case, since it is not folded here.
void DriveTable::Set(DriveEntry entry)
{
    auto at = std::find_if(entries_.begin(), entries_.end(),
                           [&](const DriveEntry& e) { return e.Letter >= entry.Letter; });
    if (at != entries_.end() && at->Letter == entry.Letter)
        *at = std::move(entry);
    else
        entries_.insert(at, std::move(entry));
}

const DriveEntry* DriveTable::Find(char letter) const
{
    // Stored letters are upper case, so 'd' is looked up as 'D'.
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    for (const DriveEntry& entry : entries_)
        if (entry.Letter == letter)
            return &entry;
    return nullptr;
}

namespace {

// A value may end in a comment: a ';' at its start or after a blank.
std::string WithoutComment(const std::string& value)
{
    // npos stands for no comment, and substr then keeps the whole value. In "a;b ;c" the first ';'
    // follows a letter and stays, the second follows a blank, so the cut is at 4 and trimming
    // leaves "a;b".
    size_t cut = std::string::npos;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            cut = i;
            break;
        }
    }
    std::string kept = value.substr(0, cut);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
        kept.pop_back();
    return kept;
}

// Takes the text only when all of it is a number that fits 32 bits: "12x", a minus sign or an
// overflow gives nullopt. In base 16, "0x" alone keeps its prefix, parses as 0 up to the 'x' and
// is refused too.
std::optional<uint32_t> ParseNumber(std::string_view text, int base)
{
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ParseDriveType(const std::string& text)
{
    static const std::pair<const char*, uint32_t> names[] = {
        {"unknown", DriveUnknown}, {"noroot", DriveNoRootDir}, {"removable", DriveRemovable},
        {"fixed", DriveFixed},     {"network", DriveRemote},   {"cdrom", DriveCdRom},
        {"ramdisk", DriveRamDisk},
    };
    for (const auto& [name, code] : names)
        if (EqualNamesIgnoringCase(text, name))
            return code;
    // Any decimal number that fits is accepted as a type code, also one without a name.
    return ParseNumber(text, 10);
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

class TableParser
{
  public:
    explicit TableParser(std::string_view fileName) : fileName_(fileName) {}

    DriveTableResult Parse(std::string_view text)
    {
        IniLineReader reader(text);
        for (IniLine line; reader.Next(line);) {
            if (!Take(line))
                return {std::nullopt, error_};
        }
        // A section is otherwise closed only by the next header, so the last one has to be closed
        // here.
        if (!FinishSection())
            return {std::nullopt, error_};
        return {std::move(table_), {}};
    }

  private:
    // Always false, so that a caller can record the error and stop the parse in one return.
    bool Fail(int line, const std::string& message)
    {
        error_ = std::string(fileName_) + ":" + std::to_string(line) + ": " + message;
        return false;
    }

    bool Take(const IniLine& line)
    {
        switch (line.Kind) {
        case IniLine::Kind::Blank:
        case IniLine::Kind::Comment:
            return true;
        case IniLine::Kind::Malformed:
            return Fail(line.Number, "malformed line");
        case IniLine::Kind::Section:
            return StartSection(line);
        case IniLine::Kind::Key:
            return TakeKey(line);
        }
        return true;
    }

    bool StartSection(const IniLine& line)
    {
        // The pending drive goes into the table first, so that the check below also catches [C]
        // followed directly by [c].
        if (!FinishSection())
            return false;
        const std::string& name = line.Name;
        const bool isLetter =
            name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
        if (!isLetter)
            return Fail(line.Number, "bad section name " + Quoted(name) + ", expected a drive letter");
        const char letter = name[0] >= 'a' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
        if (table_.Find(letter) != nullptr)
            return Fail(line.Number, std::string("drive ") + letter + " is listed twice");
        current_ = DriveEntry{};
        current_->Letter = letter;
        sectionLine_ = line.Number;
        seenKeys_.clear();
        return true;
    }

    bool TakeKey(const IniLine& line)
    {
        if (!current_)
            return Fail(line.Number, "key " + Quoted(line.Name) + " outside a drive section");
        std::string key = line.Name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        if (std::find(seenKeys_.begin(), seenKeys_.end(), key) != seenKeys_.end())
            return Fail(line.Number, "key " + Quoted(line.Name) + " given twice");
        seenKeys_.push_back(key);
        const std::string value = WithoutComment(line.Value);
        DriveEntry& entry = *current_;
        if (key == "path") {
            if (value.empty() || value.front() != '/')
                return Fail(line.Number, "drive path " + Quoted(value) + " is not absolute");
            entry.HostRoot = value;
            // Stops at one character so that "/" stays; "/mnt/card//" becomes "/mnt/card".
            while (entry.HostRoot.size() > 1 && entry.HostRoot.back() == '/')
                entry.HostRoot.pop_back();
        } else if (key == "type") {
            auto type = ParseDriveType(value);
            if (!type)
                return Fail(line.Number, "unknown drive type " + Quoted(value));
            entry.Type = *type;
        } else if (key == "label") {
            entry.Label = value;
        } else if (key == "serial") {
            // Ten characters are room for "0x" and eight hex digits.
            auto serial = value.size() <= 10 ? ParseNumber(value, 16) : std::nullopt;
            if (!serial)
                return Fail(line.Number, "bad serial number " + Quoted(value) + ", expected hex digits");
            entry.Serial = *serial;
        } else if (key == "medium") {
            if (EqualNamesIgnoringCase(value, "yes"))
                entry.HasMedium = true;
            else if (EqualNamesIgnoringCase(value, "no"))
                entry.HasMedium = false;
            else
                return Fail(line.Number, "bad medium value " + Quoted(value) + ", expected yes or no");
        } else if (key == "maxlen") {
            auto length = ParseNumber(value, 10);
            if (!length)
                return Fail(line.Number, "bad maxlen " + Quoted(value) + ", expected a number");
            entry.MaxComponentLength = *length;
        } else if (key == "flags") {
            auto flags = ParseNumber(value, 16);
            if (!flags)
                return Fail(line.Number, "bad flags " + Quoted(value) + ", expected hex digits");
            entry.FileSystemFlags = *flags;
        } else {
            return Fail(line.Number, "unknown key " + Quoted(line.Name));
        }
        return true;
    }

    bool FinishSection()
    {
        if (!current_)
            return true;
        // The path is the one key that a section must have; the error names the header's line, as
        // no key line is to blame.
        if (current_->HostRoot.empty())
            return Fail(sectionLine_, std::string("drive ") + current_->Letter + " has no path");
        table_.Set(std::move(*current_));
        // Moving from the entry leaves the optional set; without the reset it would still count as
        // an open section.
        current_.reset();
        return true;
    }

    std::string_view fileName_;
    DriveTable table_;
    std::optional<DriveEntry> current_;
    int sectionLine_ = 0;
    std::vector<std::string> seenKeys_;
    std::string error_;
};

const char* NamedTableFile()
{
    const char* named = std::getenv("PELLARN_DRIVES");
    // An empty variable counts as unset.
    return named == nullptr || *named == '\0' ? nullptr : named;
}

// The letters given so far go in and come back extended, so a volume that returns later finds its
// old letter.
void DetectAgain(LoadedDrives& loaded)
{
    DriveLettering lettering = AssignDriveLetters(loaded.Letters, DetectIdentifiedVolumes());
    loaded.Letters = std::move(lettering.Assignments);
    loaded.Table = std::move(lettering.Table);
}

void FollowNamedTable(LoadedDrives& loaded)
{
    // NamedTable must be set: it keeps every listed drive, while Table gets only those present
    // now.
    loaded.Table = FollowTableVolumes(*loaded.NamedTable, ReadDriveVolume);
}

} // namespace

LoadedDrives& ProcessDrives()
{
    static LoadedDrives loaded;
    return loaded;
}

DriveTable FollowTableVolumes(DriveTable& recorded,
                              const std::function<std::optional<MountStamp>(const DriveEntry&)>& readVolume)
{
    DriveTable present;
    DriveTable followed;
    for (DriveEntry entry : recorded.Entries()) {
        const std::optional<MountStamp> now = readVolume(entry);
        // Only the device is compared, as a card mounted again can get a new mount id. With {80,
        // 2065} recorded, {95, 2065} is the same volume and its stamp is updated; {30, 2049} is
        // another, so the drive is left out and {80, 2065} stays recorded. A drive with no stamp
        // yet is kept and takes whatever is read, also none.
        const bool own = !entry.Mount || (now && now->Device == entry.Mount->Device);
        if (own) {
            entry.Mount = now;
            present.Set(entry);
        }
        followed.Set(std::move(entry));
    }
    // Replaced only after the loop, which walks recorded's own entries.
    recorded = std::move(followed);
    return present;
}

DriveTableResult ParseDriveTable(std::string_view text, std::string_view fileName)
{
    return TableParser(fileName).Parse(text);
}

DriveTableResult LoadDriveTableFile(const std::string& hostPath)
{
    const HostFileRead read = ReadRegularHostFile(hostPath, MaxDriveTableBytes);
    const std::string cannot = hostPath + ": cannot read the drive table: ";
    switch (read.Failed) {
    case HostFileRead::Failure::None:
        break;
    case HostFileRead::Failure::System:
        return {std::nullopt, cannot + std::strerror(read.Error)};
    case HostFileRead::Failure::NotRegular:
        return {std::nullopt, cannot + "it is not a regular file"};
    case HostFileRead::Failure::TooLarge:
        return {std::nullopt, cannot + "it is larger than 1 MiB, too large for a drive table"};
    }
    return ParseDriveTable(read.Text, hostPath);
}

const DriveTable& CurrentDrives()
{
    LoadedDrives& loaded = ProcessDrives();
    if (!loaded.Table) {
        if (const char* named = NamedTableFile()) {
            DriveTableResult result = LoadDriveTableFile(named);
            // Throwing before anything is stored leaves the table unloaded, so the next call reads
            // the file again.
            if (!result.Table)
                throw RaisedError(result.Error);
            loaded.NamedTable = std::move(result.Table);
            FollowNamedTable(loaded);
        } else {
            DetectAgain(loaded);
        }
    }
    return *loaded.Table;
}

void LoadDrives()
{
    CurrentDrives();
}

void RefreshDrives()
{
    // The named table is loaded on first use, where its errors are raised.
    if (NamedTableFile() == nullptr)
        DetectAgain(ProcessDrives());
    else if (ProcessDrives().NamedTable)
        FollowNamedTable(ProcessDrives());
}

} // namespace pellarn
