/*
 * Lists the entries of a folder that match a Windows-style pattern and an attribute set, one per
 * call. FindFirst splits the pattern into folder and name, resolves the folder, stores a State and
 * lets FindNext deliver the first hit; later FindNext calls go on from the same State. With a
 * wildcard in the name, FindNext walks an open directory stream, filtering by pattern and then by
 * SearchAdmits; without one it looks up that single name. After Close, FindNext gives
 * ErrorNoMoreFiles.
 */
#include "platform/folder_search.h"

#include "platform/errors.h"
#include "platform/notes.h"
#include "platform/posix/host_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>

namespace pellarn {
namespace {

bool HasWildcard(std::string_view pattern)
{
    return pattern.find_first_of("*?") != std::string_view::npos;
}

// Bytes are compared as they are, so case counts. For "*ab" against "aab", the star first takes
// nothing, "a" matches and "b" fails on the second "a"; the star then takes one byte and the rest
// matches.
bool MatchesGlob(std::string_view pattern, std::string_view name)
{
    // Iterative matching with one backtrack point for the last "*".
    size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            // Earlier stars need no retry: giving the last one more bytes covers whatever they
            // could.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// As Windows matches: a final ".*" also matches names without a dot, so "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    if (MatchesGlob(pattern, name))
        return true;
    // "read.*" thus matches "read", by way of the shortened pattern "read"; "a.b.*" does not match
    // "a.b", because that name holds a dot.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           MatchesGlob(pattern.substr(0, pattern.size() - 2), name);
}

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

// Exists only while a search is open. Whether Dir is set chooses the way FindNext works.
struct FolderSearch::State
{
    std::unique_ptr<DIR, DirCloser> Dir; // null for a search for one exact name
    std::string Folder;                  // host folder
    std::string NamePattern;
    uint32_t AttributeSet = 0;
    bool AtDriveRoot = false;
    bool ExactDone = false;
};

FolderSearch::FolderSearch() = default;
FolderSearch::~FolderSearch() = default;

void FolderSearch::Close()
{
    state_.reset();
}

namespace {

// Reads the entry named name in the folder; false when it has gone meanwhile.
bool ReadEntry(int folderFd, const std::string& name, SearchEntry& entry)
{
    struct stat linkStat;
    if (::fstatat(folderFd, name.c_str(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    struct stat targetStat;
    // A dangling link fails here and is described by its own data alone.
    const bool followed = S_ISLNK(linkStat.st_mode) && ::fstatat(folderFd, name.c_str(), &targetStat, 0) == 0;
    entry.Name = name;
    entry.Attributes = host::AttributesOf(name, linkStat, followed ? &targetStat : nullptr);
    // A link reports its own size, not that of its target.
    entry.Size = S_ISDIR(linkStat.st_mode) ? 0 : linkStat.st_size;
    return true;
}

} // namespace

uint32_t FolderSearch::FindFirst(std::string_view pattern, uint32_t attributeSet, SearchEntry& entry)
{
    Close();
    if (pattern.size() < 2 || pattern[1] != ':')
        return ErrorPathNotFound;
    // "C:\dir\*.txt" gives "C:\dir\" and "*.txt"; "C:*.txt" has no separator and gives "C:" and
    // "*.txt".
    const size_t cut = pattern.find_last_of("\\/");
    const std::string_view folderPart =
        cut == std::string_view::npos ? pattern.substr(0, 2) : pattern.substr(0, cut + 1);
    const std::string_view namePart =
        cut == std::string_view::npos ? pattern.substr(2) : pattern.substr(cut + 1);
    if (namePart.empty())
        return ErrorFileNotFound;

    host::HostPath folder;
    if (uint32_t error = host::ResolvePath(folderPart, folder))
        return error;
    auto state = std::make_unique<State>();
    state->Folder = folder.Path;
    state->NamePattern = std::string(namePart);
    state->AttributeSet = attributeSet;
    state->AtDriveRoot = folder.IsDriveRoot;
    if (HasWildcard(namePart)) {
        state->Dir.reset(::opendir(folder.Path.c_str()));
        if (!state->Dir)
            return errno == ENOENT || errno == ENOTDIR ? static_cast<uint32_t>(ErrorPathNotFound)
                                                       : host::LastError();
    } else {
        struct stat st;
        // Checked here because FindNext would report a missing folder as no more files, which
        // becomes ErrorFileNotFound below.
        if (::stat(folder.Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ErrorPathNotFound;
    }
    // Stored only now, so that any failure above leaves no search open.
    state_ = std::move(state);
    uint32_t result = FindNext(entry);
    if (result == ErrorNoMoreFiles) {
        Close();
        return ErrorFileNotFound;
    }
    return result;
}

uint32_t FolderSearch::FindNext(SearchEntry& entry)
{
    if (!state_)
        return ErrorNoMoreFiles;
    State& s = *state_;
    if (!s.Dir) {
        // One exact name: it is the only entry there can be.
        if (s.ExactDone)
            return ErrorNoMoreFiles;
        s.ExactDone = true;
        const bool dotEntry = s.NamePattern == "." || s.NamePattern == "..";
        host::Descriptor folderFd(::open(s.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // ReadEntry fills entry before its attributes are tested, so entry may have changed even
        // when nothing is found.
        if (folderFd.Get() < 0 || (dotEntry && s.AtDriveRoot) ||
            !ReadEntry(folderFd.Get(), s.NamePattern, entry) ||
            !SearchAdmits(s.AttributeSet, entry.Attributes))
            return ErrorNoMoreFiles;
        return ErrorSuccess;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* item = ::readdir(s.Dir.get());
        if (item == nullptr)
            return errno == 0 ? static_cast<uint32_t>(ErrorNoMoreFiles) : host::LastError();
        const std::string name = item->d_name;
        if (s.AtDriveRoot && (name == "." || name == ".."))
            continue;
        // Tested before the backslash, so that the note below appears only for names the pattern
        // asks for.
        if (!MatchesPattern(s.NamePattern, name))
            continue;
        // No Windows-style path can name an entry whose name holds a "\": joined to its folder, it would
        // name another entry or climb out of the folder. The user learns what was left out.
        if (name.find('\\') != std::string::npos) {
            const std::string hostPath = s.Folder + "/" + name;
            WriteNote(BilingualText(
                "pellarn-setup: left out \"" + hostPath + "\": a Windows path cannot hold a name with \"\\\"",
                "pellarn-setup: \"" + hostPath +
                    "\" を除外しました: Windows のパスには \"\\\" を含む名前を使えません"));
            continue;
        }
        if (!ReadEntry(::dirfd(s.Dir.get()), name, entry))
            continue;
        if (SearchAdmits(s.AttributeSet, entry.Attributes))
            return ErrorSuccess;
    }
}

} // namespace pellarn
