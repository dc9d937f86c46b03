#include "platform/folder_search.h"

#include "platform/errors.h"
#include "platform/win32/handles.h"
#include "platform/win32/native_paths.h"
#include "platform/win32/wide_text.h"

#include <optional>
#include <windows.h>

namespace pellarn {
namespace {

// The entry of a search result; false for a name that UTF-8 cannot hold (a lone UTF-16 surrogate),
// which no path of the portable layer could name again.
bool ReadEntry(const WIN32_FIND_DATAW& data, SearchEntry& entry)
{
    std::optional<std::string> name = win32::Utf8FromWide(data.cFileName);
    if (!name)
        return false;
    entry.Name = std::move(*name);
    entry.Attributes = data.dwFileAttributes;
    entry.Size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? 0
                     : static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    return true;
}

} // namespace

struct FolderSearch::State
{
    win32::FindHandle Find;
    uint32_t AttributeSet = 0;
};

FolderSearch::FolderSearch() = default;
FolderSearch::~FolderSearch() = default;

void FolderSearch::Close()
{
    state_.reset();
}

uint32_t FolderSearch::FindFirst(std::string_view pattern, uint32_t attributeSet, SearchEntry& entry)
{
    Close();
    std::wstring wide;
    if (uint32_t error = win32::NativePathOf(pattern, wide))
        return error;
    auto state = std::make_unique<State>();
    state->AttributeSet = attributeSet;
    WIN32_FIND_DATAW data;
    // The basic information leaves out the short names, which the search has no use for.
    state->Find = win32::FindHandle(
        ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!state->Find.IsValid()) {
        const uint32_t error = win32::LastError();
        return error == ErrorNoMoreFiles ? static_cast<uint32_t>(ErrorFileNotFound) : error;
    }
    state_ = std::move(state);
    if (ReadEntry(data, entry) && SearchAdmits(attributeSet, entry.Attributes))
        return ErrorSuccess;
    const uint32_t result = FindNext(entry);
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
    WIN32_FIND_DATAW data;
    for (;;) {
        if (!::FindNextFileW(state_->Find.Get(), &data))
            return win32::LastError();
        if (ReadEntry(data, entry) && SearchAdmits(state_->AttributeSet, entry.Attributes))
            return ErrorSuccess;
    }
}

} // namespace pellarn
