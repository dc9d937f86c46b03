/*
 * Maps paths between Windows style and host style by comparing and joining text, so a path need
 * not exist and links are not resolved. Both directions first reduce a path to its plain
 * components, then exchange the drive's letter for its host root or the reverse. The overloads
 * without a table pass the current drives to the ones that take it.
 */
#include "platform/posix/paths.h"

#include <vector>

namespace pellarn {
namespace {

// The components of a path split at any of the separators, with empty and "." components dropped
// and ".." taking the previous component away, never more than there are.
std::vector<std::string_view> NormalComponents(std::string_view path, std::string_view separators)
{
    std::vector<std::string_view> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        // With "a/../../b" the first ".." removes "a", the second finds nothing to remove, and "b"
        // remains.
        if (component == "..") {
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

// Whether root covers the components: every component of root is the path's leading one.
bool Covers(const std::vector<std::string_view>& root, const std::vector<std::string_view>& path)
{
    // Keeps the loop within path. A root of "/" has no components and covers every path;
    // "/mnt/card" does not cover "/mnt/card2", since whole names are compared.
    if (root.size() > path.size())
        return false;
    for (size_t i = 0; i < root.size(); ++i)
        if (root[i] != path[i])
            return false;
    return true;
}

} // namespace

std::optional<std::string> HostPathOf(const DriveTable& drives, std::string_view windowsPath)
{
    if (windowsPath.size() < 2 || windowsPath[1] != ':')
        return std::nullopt;
    const DriveEntry* drive = drives.Find(windowsPath[0]);
    if (drive == nullptr)
        return std::nullopt;
    std::string host = drive->HostRoot;
    // The rest is always taken from the drive's root: "E:x" gives the same as "E:\x", and "E:"
    // alone gives the root.
    for (std::string_view component : NormalComponents(windowsPath.substr(2), "\\/")) {
        // A host root of "/" already ends in the separator, so "a" gives "/a" and not "//a".
        if (host.empty() || host.back() != '/')
            host += '/';
        host += component;
    }
    return host;
}

std::optional<std::string> WindowsPathOf(const DriveTable& drives, std::string_view hostPath)
{
    if (hostPath.empty() || hostPath.front() != '/')
        return std::nullopt;
    const std::vector<std::string_view> path = NormalComponents(hostPath, "/");
    const DriveEntry* best = nullptr;
    size_t bestDepth = 0;
    for (const DriveEntry& drive : drives.Entries()) {
        const std::vector<std::string_view> root = NormalComponents(drive.HostRoot, "/");
        // The test for nullptr lets a root of depth 0 be chosen, since 0 > 0 is false. Of two
        // drives with equally deep roots the first in the table stays.
        if (Covers(root, path) && (best == nullptr || root.size() > bestDepth)) {
            best = &drive;
            bestDepth = root.size();
        }
    }
    if (best == nullptr)
        return std::nullopt;
    // Names in the host root itself are not tested, because the letter replaces them.
    for (size_t i = bestDepth; i < path.size(); ++i)
        if (!CanWindowsPathHold(path[i]))
            return std::nullopt;
    // The drive's root itself becomes "E:\". With the root "/mnt/e", the path "/mnt/e/a/b" has
    // bestDepth 2 and becomes "E:\a\b", the loop adding a separator only from the second name on.
    std::string windows{best->Letter, ':', '\\'};
    for (size_t i = bestDepth; i < path.size(); ++i) {
        if (i > bestDepth)
            windows += '\\';
        windows += path[i];
    }
    return windows;
}

bool CanWindowsPathHold(std::string_view hostPath)
{
    // Other characters that Windows forbids in names, such as "?", pass this test.
    return hostPath.find('\\') == std::string_view::npos;
}

std::optional<std::string> HostPathOf(std::string_view windowsPath)
{
    return HostPathOf(CurrentDrives(), windowsPath);
}

std::optional<std::string> WindowsPathOf(std::string_view hostPath)
{
    return WindowsPathOf(CurrentDrives(), hostPath);
}

} // namespace pellarn
