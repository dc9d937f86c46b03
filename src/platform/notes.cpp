/*
 * Joins English and Japanese texts into one string and hands notes to a replaceable writer, whose
 * access one mutex guards.
 */
#include "platform/notes.h"

#include <cstdio>
#include <mutex>

namespace pellarn {
namespace {

struct NoteChannel
{
    std::mutex Lock;
    NoteWriter Writer;
};

NoteChannel& Channel()
{
    static NoteChannel channel;
    return channel;
}

} // namespace

std::string BilingualText(std::string english, const std::string& japanese)
{
    // The replacement holds no "|" byte, so searching again from the same place ends.
    for (size_t at = english.find('|'); at != std::string::npos; at = english.find('|', at))
        english.replace(at, 1, "\u00a6");
    return english + "|" + japanese;
}

void WriteNote(const std::string& bilingual)
{
    NoteChannel& channel = Channel();
    std::lock_guard<std::mutex> hold(channel.Lock);
    // The writer runs under the lock, so it must not call WriteNote or SetNoteWriter.
    if (channel.Writer)
        channel.Writer(bilingual);
    else
        std::fprintf(stderr, "%s\n", bilingual.substr(0, bilingual.find('|')).c_str());
}

void SetNoteWriter(NoteWriter writer)
{
    NoteChannel& channel = Channel();
    std::lock_guard<std::mutex> hold(channel.Lock);
    channel.Writer = std::move(writer);
}

} // namespace pellarn
