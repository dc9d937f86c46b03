#include "text/split_ml.h"

#include "platform/application_services.h"
#include "platform/notes.h"
#include "platform/profile.h"
#include "text/ml_state.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace pellarn {
namespace {

MLState state;

constexpr std::string_view IniSection = "system";
constexpr std::string_view IniKey = "isJP";

// Shows the text, then asks the program to end; the caller goes on with an empty result.
void ReportFatalError(const std::string& text)
{
    ApplicationServices* services = Services();
    if (!services)
        return;
    services->ShowMessage(text);
    services->Terminate();
}

// The system layer's notes that came while no mode was set, kept for the mode that comes.
struct HeldNotes
{
    std::mutex Lock;
    std::vector<std::string> Notes;
};

HeldNotes& Held()
{
    static HeldNotes held;
    return held;
}

// The caller holds Held().Lock, so that the notes come out in the order they were made.
void WriteResolvedNote(const std::string& note)
{
    std::fprintf(stderr, "%s\n", GetMLStr(note).c_str());
}

void WriteHeldNotes()
{
    HeldNotes& held = Held();
    std::lock_guard<std::mutex> hold(held.Lock);
    for (const std::string& note : held.Notes)
        WriteResolvedNote(note);
    held.Notes.clear();
}

void ApplyRangeRule(int32_t value)
{
    state.MLType = value;
    if (value >= 2) {
        state.MLType = 0;
        state.MLTypeSet = false;
    } else {
        state.MLTypeSet = true;
        WriteHeldNotes();
    }
}

} // namespace

std::string ChangeExtensionToIni(std::string_view programPath)
{
    size_t nameStart = programPath.find_last_of("\\/:");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    size_t dot = programPath.rfind('.');
    if (dot == std::string_view::npos || dot < nameStart)
        dot = programPath.size();
    return std::string(programPath.substr(0, dot)) + ".ini";
}

std::string IniFileName()
{
    ApplicationServices* services = Services();
    return ChangeExtensionToIni(services ? services->ExeName() : std::string());
}

void LoadMLType()
{
    if (state.MLTypeSet)
        return;
    ApplyRangeRule(ReadProfileInt(IniFileName(), IniSection, IniKey, state.MLType));
}

void SaveMLType()
{
    if (!state.MLTypeSet)
        return;
    WriteProfileValue(IniFileName(), IniSection, IniKey, std::to_string(state.MLType));
}

void StoreMLType()
{
    if (state.MLTypeSet)
        SaveMLType();
    else
        ReportFatalError("FatalError: MLType no set.");
}

void SetMLType(int32_t value)
{
    ApplyRangeRule(value);
}

int32_t GetMLType()
{
    return state.MLType;
}

bool IsMLTypeSet()
{
    if (!state.MLTypeSet)
        LoadMLType();
    return state.MLTypeSet;
}

std::string GetMLStr(std::string_view s)
{
    LoadMLType();
    if (!state.MLTypeSet) {
        ReportFatalError("FatalError: MLType no set.");
        return {};
    }
    // UTF-8 never puts the byte of "|" inside a multibyte character, so the first such byte is the
    // separator.
    size_t separator = s.find('|');
    if (separator == std::string_view::npos) {
        ReportFatalError("FatalError: GetMLStr(" + std::string(s) + "); is not sepchar.");
        return {};
    }
    switch (state.MLType) {
    case 0:
        return std::string(s.substr(0, separator));
    case 1:
        return std::string(s.substr(separator + 1));
    default:
        ReportFatalError("FatalError: MLType=" + std::to_string(state.MLType) + " is not defined.");
        return {};
    }
}

NotesInRunLanguage::NotesInRunLanguage()
{
    // The mode is looked at as it stands: loading it here would read the INI file through the drives,
    // whose detection may be what writes the note.
    SetNoteWriter([](const std::string& note) {
        HeldNotes& held = Held();
        std::lock_guard<std::mutex> hold(held.Lock);
        if (state.MLTypeSet)
            WriteResolvedNote(note);
        else
            held.Notes.push_back(note);
    });
}

NotesInRunLanguage::~NotesInRunLanguage()
{
    SetNoteWriter({});
    std::vector<std::string> notes;
    {
        std::lock_guard<std::mutex> hold(Held().Lock);
        notes.swap(Held().Notes);
    }
    for (const std::string& note : notes)
        WriteNote(note);
}

MLState& ProcessMLState()
{
    return state;
}

} // namespace pellarn
