/*
 * Goes through the text of the kernel's lock table line by line and collects the flock locks that
 * are held. Words splits a line at its blanks, ParseHeldFlocks checks the words that tell kind and
 * state, and ParseLockedFile reads the sixth as device and inode.
 */
#include "platform/posix/file_locks.h"

#include <cstdio>
#include <string>

namespace pellarn {
namespace {

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t start = line.find_first_not_of(" \t");
    while (start != std::string_view::npos) {
        const size_t end = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(" \t", end);
    }
    return words;
}

// "08:01:5678": the device in hexadecimal, the inode in decimal; "<none>:0" has no file to name.
bool ParseLockedFile(std::string_view word, HeldFlock& lock)
{
    const std::string text(word);
    unsigned long long inode = 0;
    int consumed = 0;
    // The %n count is not among the three conversions; comparing it with the length rejects
    // trailing characters. "08:01:5678" gives 8, 1 and 5678 with 10 characters consumed.
    if (std::sscanf(text.c_str(), "%x:%x:%llu%n", &lock.Major, &lock.Minor, &inode, &consumed) != 3 ||
        static_cast<size_t>(consumed) != text.size())
        return false;
    lock.Inode = inode;
    return true;
}

} // namespace

std::vector<HeldFlock> ParseHeldFlocks(std::string_view text)
{
    std::vector<HeldFlock> locks;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> words = Words(text.substr(start, end - start));
        start = end + 1;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter reads "1: -> FLOCK ...".
        if (words.size() < 6 || words[0].empty() || words[0].back() != ':' || words[1] != "FLOCK")
            continue;
        // Made anew for each line, since a failed parse can leave device numbers behind.
        HeldFlock lock;
        if (ParseLockedFile(words[5], lock))
            locks.push_back(lock);
    }
    return locks;
}

} // namespace pellarn
