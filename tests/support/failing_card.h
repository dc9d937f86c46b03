#pragma once
// A memory card that fails on demand: writes fail with EIO after a byte budget, the card vanishes in
// the middle of a copy, it stores a wrong byte without reporting it, or it kills the process that makes
// a chosen call. Its daemon passes every call through to a backing folder.

#include "support/mounted_card.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef PELLARN_FAILING_CARD
#error "PELLARN_FAILING_CARD names the failing_card program; tests/CMakeLists.txt defines it"
#endif

namespace pellarn::testing {

struct FailingCardOptions
{
    // Writes and reservations fail with EIO once this many bytes have been written through the card;
    // the write that reaches the budget is cut short there.
    std::optional<uint64_t> FailWritesAfterBytes = std::nullopt;
    // The card vanishes in the write that goes past this many bytes, after what fits has reached the
    // backing folder: that write fails with ECONNABORTED and every later call with ENOTCONN.
    std::optional<uint64_t> VanishAfterBytes = std::nullopt;
    // Every file of this name (without its folder) is stored with the byte at AlteredOffset inverted,
    // while the write reports success and the kernel's cache keeps the bytes as written.
    std::string AlteredName = "";
    uint64_t AlteredOffset = 0;
    // "OPERATION:COUNT[:NAME]", such as "rename:2" or "write:4096:sounds.bin": the process that makes
    // that call is killed (SIGKILL) once the card has done it; see failing_card.cpp.
    std::string KillAt = "";
    // Every write waits this long first: a slow card, for a test to act while a run is at work on it.
    uint64_t DelayMilliseconds = 0;
    // The folder that holds the card's files, e.g. a small TmpfsMount for a card that is also full;
    // a folder of the card's own when empty.
    std::string Backing = "";
};

// Without options the card is a plain passthrough; counts start at the mount.
class FailingCard : public MountedCard
{
  public:
    explicit FailingCard(const FailingCardOptions& options = {})
        : backing_(options.Backing.empty() ? WorkPath("backing") : options.Backing)
    {
        Require({});
        if (!SkipReason().empty())
            return;
        std::filesystem::create_directories(backing_);
        std::vector<std::string> arguments = {PELLARN_FAILING_CARD};
        if (options.FailWritesAfterBytes)
            arguments.insert(arguments.end(),
                             {"--fail-writes-after", std::to_string(*options.FailWritesAfterBytes)});
        if (options.VanishAfterBytes)
            arguments.insert(arguments.end(), {"--vanish-after", std::to_string(*options.VanishAfterBytes)});
        if (!options.AlteredName.empty())
            arguments.insert(arguments.end(),
                             {"--alter", std::to_string(options.AlteredOffset) + ":" + options.AlteredName});
        if (!options.KillAt.empty())
            arguments.insert(arguments.end(), {"--kill-at", options.KillAt});
        if (options.DelayMilliseconds > 0)
            arguments.insert(arguments.end(), {"--delay-ms", std::to_string(options.DelayMilliseconds)});
        arguments.insert(arguments.end(), {"--control", ControlPath(), backing_, Path()});
        StartDaemon(arguments);
    }

    // Where the card's files really are: to set a scene, and to see what reached the card after it failed.
    const std::string& Backing() const { return backing_; }

  private:
    std::string backing_;
};

} // namespace pellarn::testing
