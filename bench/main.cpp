// The benchmarks of the setup against the peer tools, on identical inputs in one run: the install run
// against cp -r and sync -f, its read-back against cmp, one option refresh against du -sb, the removal
// of an earlier installation against rm -rf, the system calls of the copy against cp's, and the peak
// memory of an install against the idle program. It prints medians and ratios; nothing here asserts a
// speed.

#include "bench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pellarn::bench;

namespace {

constexpr int64_t mebibyte = int64_t{1} << 20;

// What a folder holds: every file with its size and every folder, by relative path.
std::map<std::string, int64_t> Listing(const fs::path& folder)
{
    std::map<std::string, int64_t> found;
    if (!fs::exists(folder))
        return found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(item.path(), folder).string();
        if (item.is_directory())
            found[relative + "/"] = -1;
        else
            found[relative] = static_cast<int64_t>(item.file_size());
    }
    return found;
}

void EmptyFolder(const fs::path& folder)
{
    for (const auto& item : fs::directory_iterator(folder))
        fs::remove_all(item.path());
}

void SyncFileSystemOf(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string Host(const std::string& windowsRelative)
{
    std::string path = windowsRelative;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

struct Timing
{
    double Seconds = 0;
    double Processor = 0; // user and kernel time
};

struct Timings
{
    std::vector<double> Seconds, Processor;
    void Add(const Timing& timing)
    {
        Seconds.push_back(timing.Seconds);
        Processor.push_back(timing.Processor);
    }
};

class Bench
{
  public:
    explicit Bench(int runs) : runs_(runs) {}
    ~Bench()
    {
        if (keep_) {
            std::printf("kept: %s (card %s)\n", work_.c_str(), card_.c_str());
            return;
        }
        std::error_code ignored;
        if (mountedCard_)
            ::umount2(card_.c_str(), MNT_DETACH);
        else
            fs::remove_all(card_, ignored);
        fs::remove_all(work_, ignored);
    }

    void Run()
    {
        LayOut();
        Warm();
        std::printf(
            "medians of %d runs, the order alternated; a peer's time is less that of the same command "
            "on an empty input (its start)\n\n",
            runs_);
        InstallFigure();
        VerifyFigure();
        RefreshFigure();
        RemovalFigure();
        SystemCallFigure();
        MemoryFigure();
    }

  private:
    void LayOut()
    {
        std::string pattern = (fs::temp_directory_path() / "pellarn-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a work folder");
        work_ = pattern;
        log_ = work_ / "errors.log";
        MakeCard();

        const fs::path c = work_ / "c";
        prog_ = c / "prog";
        payload_ = RealisticPayload();
        WritePayload(prog_ / "pellarn2", payload_);
        // The install figure is the copy's, against cp; the read-back has a figure of its own.
        WriteProgramFolder(prog_, "verify=0\r\n");
        fs::create_directories(work_ / "empty");
        std::ofstream(work_ / "drives.ini")
            << "[C]\npath=" << c.string() << "\ntype=fixed\nlabel=SYSTEM\n"
            << "[E]\npath=" << card_.string() << "\ntype=removable\nlabel=CARD\n";
        setenv("PELLARN_DRIVES", (work_ / "drives.ini").c_str(), 1);
        SyncFileSystemOf(work_);

        int64_t bytes = 0;
        for (const PayloadFile& file : payload_)
            bytes += file.Size;
        struct utsname machine = {};
        ::uname(&machine);
        std::printf("machine: %s %s, %ld processors\n", machine.sysname, machine.release,
                    ::sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("payload: %zu files, %.1f MiB, in %s\n", payload_.size(),
                    static_cast<double>(bytes) / mebibyte, (prog_ / "pellarn2").c_str());
        std::printf("card: %s\n", cardKind_.c_str());
    }

    // A tmpfs of its own where root may mount one, in a mount namespace that vanishes with the program.
    void MakeCard()
    {
        card_ = work_ / "card";
        fs::create_directories(card_);
        if (!keep_ && ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("pellarn-bench", card_.c_str(), "tmpfs", 0, "size=4g") == 0) {
            mountedCard_ = true;
            cardKind_ = "a tmpfs mounted at " + card_.string();
            return;
        }
        std::string pattern = "/dev/shm/pellarn-bench-card-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a card folder");
        card_ = pattern;
        cardKind_ = "a folder on the tmpfs /dev/shm (not root: no tmpfs of its own): " + card_.string();
    }

    void WriteProgramFolder(const fs::path& folder, const std::string& keys = "")
    {
        WritePayload(folder, {{"pellarn2.nds", 512 * 1024}, {"pellarn2_DirectBoot.nds", 512 * 1024}});
        std::ofstream(folder / "pellarn-setup.ini", std::ios::binary) << "[system]\r\nisJP=0\r\n" << keys;
    }

    static std::string ExeOf(const std::string& programFolder)
    {
        return "C:\\" + programFolder + "\\pellarn-setup";
    }

    ProcessOutcome Child(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {self_, "child"};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOutcome outcome = RunProcess(argv, log_);
        if (outcome.Status != 0)
            Fail("the setup's run failed (child " + args[0] + ")");
        return outcome;
    }

    // A peer's command line, run by the shell; its time and processor time, its children's included.
    Timing Peer(const std::string& command)
    {
        const ProcessOutcome outcome = RunProcess({"sh", "-c", command}, log_);
        if (outcome.Status != 0)
            Fail("the peer failed: " + command);
        return {outcome.Seconds, outcome.ProcessorSeconds};
    }

    [[noreturn]] void Fail(const std::string& what)
    {
        std::fprintf(stderr, "%s; its errors:\n", what.c_str());
        std::ifstream in(log_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", text.substr(text.size() > 4000 ? text.size() - 4000 : 0).c_str());
        throw std::runtime_error("benchmark stopped");
    }

    void ExpectCardHoldsSelection(const char* after)
    {
        if (Listing(card_) != Listing(selected_))
            Fail(std::string("the card does not hold the selected files after ") + after);
    }

    // One install and one peer copy before any figure, so that both read the payload from memory; the
    // install also tells which files the options select, of which the peer gets hard links.
    void Warm()
    {
        const fs::path listFile = work_ / "install-list.txt";
        EmptyFolder(card_);
        Child({"install", ExeOf("prog"), listFile.string()});
        std::ifstream in(listFile);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                list_.push_back(line);
        listFile_ = listFile;

        selected_ = work_ / "selected";
        for (const std::string& entry : list_) {
            const fs::path target = selected_ / "pellarn2" / Host(entry);
            fs::create_directories(target.parent_path());
            fs::create_hard_link(prog_ / "pellarn2" / Host(entry), target);
            selectedBytes_ += static_cast<int64_t>(fs::file_size(target));
        }
        for (const char* folder : {"pellarn2/extlink", "pellarn2/launch", "pellmemo"})
            fs::create_directories(selected_ / folder);
        for (const char* image : {"pellarn2.nds", "pellarn2_DirectBoot.nds"})
            fs::create_hard_link(prog_ / image, selected_ / image);
        ExpectCardHoldsSelection("the install run");
        EmptyFolder(card_);
        Peer(PeerInstall(selected_));
        ExpectCardHoldsSelection("cp -r");
        std::printf("selected by the default options (English): %zu files, %.1f MiB\n\n", list_.size(),
                    static_cast<double>(selectedBytes_) / mebibyte);
    }

    std::string PeerInstall(const fs::path& from) const
    {
        return "cp -r " + Quoted(from / ".") + " " + Quoted(card_) + " && sync -f " + Quoted(card_);
    }

    // Runs the three measures of one round, ours first in even rounds and last in odd ones.
    static void Round(int round, const std::function<void()>& ours, const std::function<void()>& peer,
                      const std::function<void()>& peerStart)
    {
        if (round % 2 == 0) {
            ours();
            peer();
            peerStart();
        } else {
            peerStart();
            peer();
            ours();
        }
    }

    // The peer's medians are printed less those of its start, which follow in brackets; the times first,
    // then the processor times, which the load of other programs sways less.
    static void PrintRatio(const char* what, const Timings& ours, const char* peerName, const Timings& peer,
                           const Timings& peerStart, const char* bound)
    {
        auto row = [&](const char* clock, const char* name, double mine, double theirs, double start,
                       const char* note) {
            std::printf("%-16s %9.4f s   %-15s %9.4f s (start %.4f s)   ratio %5.2f   %s\n", clock, mine,
                        name, theirs - start, start, mine / (theirs - start), note);
        };
        std::printf("%s:\n", what);
        row("  time", peerName, Median(ours.Seconds), Median(peer.Seconds), Median(peerStart.Seconds), bound);
        row("  processor", "", Median(ours.Processor), Median(peer.Processor), Median(peerStart.Processor),
            "");
    }

    // A child's output: its time, its processor time, then whatever the mode adds.
    static std::vector<double> Figures(const ProcessOutcome& outcome)
    {
        std::istringstream in(outcome.Output);
        std::vector<double> figures;
        for (double figure = 0; in >> figure;)
            figures.push_back(figure);
        return figures;
    }

    // Runs work with the drives as the program detects them, without the drive table file.
    template <class Work> auto WithDetectedDrives(Work work)
    {
        const std::string table = std::getenv("PELLARN_DRIVES");
        unsetenv("PELLARN_DRIVES");
        struct Restore
        {
            const std::string& Table;
            ~Restore() { setenv("PELLARN_DRIVES", Table.c_str(), 1); }
        } restore{table};
        return work();
    }

    // An install run and what it reports; a run that leaves the card otherwise than cp does stops it.
    void AddInstallRun(const ProcessOutcome& run, Timings& timings, std::vector<double>& scans,
                       std::vector<double>& folderPasses, std::vector<double>& copyPasses)
    {
        const std::vector<double> figures = Figures(run);
        timings.Add({figures.at(0), figures.at(1)});
        scans.push_back(figures.at(2));
        folderPasses.push_back(figures.at(3));
        copyPasses.push_back(figures.at(4));
        ExpectCardHoldsSelection("the install run");
    }

    // Over the drive table file, and over the drives as the program detects them with the card chosen
    // in the drive dialog, where the card is a drive of its own (a tmpfs that root mounts).
    void InstallFigure()
    {
        Timings ours, detected, peer, peerStart;
        std::vector<double> scans, folderPasses, copyPasses, unused;
        for (int round = 0; round < runs_; ++round)
            Round(
                round,
                [&] {
                    EmptyFolder(card_);
                    const ProcessOutcome run = Child({"install", ExeOf("prog")});
                    installResidentKb_.push_back(static_cast<double>(run.MaxResidentKb));
                    AddInstallRun(run, ours, scans, folderPasses, copyPasses);
                    if (!mountedCard_)
                        return;
                    EmptyFolder(card_);
                    setenv("PELLARN_BENCH_CARD", card_.c_str(), 1);
                    const ProcessOutcome detectedRun = WithDetectedDrives([&] {
                        return Child({"install", (prog_ / "pellarn-setup").string()});
                    });
                    unsetenv("PELLARN_BENCH_CARD");
                    AddInstallRun(detectedRun, detected, unused, unused, unused);
                },
                [&] {
                    EmptyFolder(card_);
                    peer.Add(Peer(PeerInstall(selected_)));
                    ExpectCardHoldsSelection("cp -r");
                },
                [&] {
                    EmptyFolder(card_);
                    peerStart.Add(Peer(PeerInstall(work_ / "empty")));
                });
        EmptyFolder(card_);
        PrintRatio("install run", ours, "cp -r, sync -f", peer, peerStart, "(at most 1.2, aim 1.05)");
        std::printf("  of which: scan %.4f s, folders pass %.4f s, copy pass and flush %.4f s\n",
                    Median(scans), Median(folderPasses), Median(copyPasses));
        if (mountedCard_)
            PrintRatio("install run, detected drives", detected, "cp -r, sync -f", peer, peerStart,
                       "(at most 1.2, aim 1.05)");
    }

    // The read-back of the run over a card that cp filled, against cmp of each installed file with its
    // source, one cmp a file as a script would make them. Both read the same files from memory: the card
    // is a tmpfs, whose pages are its medium. Over every file cmp's 1,991 starts outweigh its reading and
    // sway too much with the machine's load to be taken off, so they stay in; over the files of 1 MiB and
    // more, reading weighs most and cmp's starts, taken as often on empty files, are taken off.
    void VerifyFigure()
    {
        EmptyFolder(card_);
        Peer(PeerInstall(selected_));
        std::vector<std::string> large;
        for (const std::string& entry : list_)
            if (fs::file_size(prog_ / "pellarn2" / Host(entry)) >= static_cast<uintmax_t>(mebibyte))
                large.push_back(entry);
        VerifyRatio("read-back, every file", list_, "all", PeerStarts::Kept);
        VerifyRatio("read-back, files of 1 MiB and more", large, "large", PeerStarts::TakenOff);
        EmptyFolder(card_);
    }

    enum class PeerStarts
    {
        Kept,
        TakenOff,
    };

    void VerifyRatio(const char* what, const std::vector<std::string>& list, const std::string& name,
                     PeerStarts starts)
    {
        const fs::path listFile = work_ / ("verify-" + name + ".txt");
        const fs::path pairs = work_ / ("verify-" + name + "-pairs");
        const fs::path emptyPairs = work_ / ("verify-" + name + "-empty-pairs");
        const fs::path emptyFile = work_ / "empty-file";
        std::ofstream(emptyFile).flush();
        {
            std::ofstream entries(listFile), out(pairs, std::ios::binary),
                empty(emptyPairs, std::ios::binary);
            std::vector<std::string> files;
            for (const std::string& entry : list) {
                entries << entry << '\n';
                files.push_back("pellarn2/" + Host(entry));
            }
            files.insert(files.end(), {"pellarn2.nds", "pellarn2_DirectBoot.nds"});
            for (const std::string& file : files) {
                out << (prog_ / file).string() << '\0' << (card_ / file).string() << '\0';
                empty << emptyFile.string() << '\0' << emptyFile.string() << '\0';
            }
        }
        const std::string cmp = "xargs -0 -n 2 cmp -s <";
        Timings ours, peer, peerStart;
        for (int round = 0; round < runs_; ++round)
            Round(
                round,
                [&] {
                    const std::vector<double> figures = Figures(
                        Child({"verify", listFile.string(), "C:\\prog\\pellarn2\\", "E:\\pellarn2\\"}));
                    ours.Add({figures.at(0), figures.at(1)});
                },
                [&] { peer.Add(Peer(cmp + Quoted(pairs))); },
                [&] {
                    peerStart.Add(starts == PeerStarts::Kept ? Timing{} : Peer(cmp + Quoted(emptyPairs)));
                });
        PrintRatio(what, ours, "cmp", peer, peerStart, "(at most 1.2)");
    }

    // The refresh of the window over the drive table file, and the same scan below the window over the
    // drives as the program detects them, whose every file operation also makes sure that the drive's
    // volume is still the one there.
    void RefreshFigure()
    {
        constexpr int repeats = 5;
        Timings ours, scan, peer, peerStart;
        auto du = [&](const fs::path& folder, Timings& into) {
            Timings times;
            for (int i = 0; i < repeats; ++i)
                times.Add(Peer("du -sb " + Quoted(folder) + " >/dev/null"));
            into.Add({Median(times.Seconds), Median(times.Processor)});
        };
        auto add = [](Timings& into, const ProcessOutcome& outcome) {
            const std::vector<double> figures = Figures(outcome);
            into.Add({figures.at(0), figures.at(1)});
        };
        EmptyFolder(card_);
        for (int round = 0; round < runs_; ++round)
            Round(
                round,
                [&] {
                    add(ours, Child({"refresh", ExeOf("prog"), std::to_string(repeats)}));
                    add(scan, WithDetectedDrives([&] {
                            return Child({"scan", (prog_ / "pellarn2").string(), std::to_string(repeats)});
                        }));
                },
                [&] { du(prog_ / "pellarn2", peer); }, [&] { du(work_ / "empty", peerStart); });
        PrintRatio("option refresh", ours, "du -sb", peer, peerStart, "(at most 3)");
        PrintRatio("its scan, detected drives", scan, "du -sb", peer, peerStart, "(at most 3)");
    }

    // Two copies of the installation made by cp and flushed; ours removes one, rm the other.
    void RemovalFigure()
    {
        Timings ours, peer, peerStart;
        const fs::path installed = selected_ / "pellarn2";
        for (int round = 0; round < runs_; ++round) {
            EmptyFolder(card_);
            const std::string first = round % 2 == 0 ? "pellarn2" : "peer";
            const std::string second = round % 2 == 0 ? "peer" : "pellarn2";
            Peer("cp -r " + Quoted(installed) + " " + Quoted(card_ / first) + " && cp -r " +
                 Quoted(installed) + " " + Quoted(card_ / second) + " && mkdir " + Quoted(card_ / "empty"));
            SyncFileSystemOf(card_);
            Round(
                round,
                [&] {
                    const std::vector<double> figures = Figures(Child({"remove", "E:\\pellarn2\\"}));
                    ours.Add({figures.at(0), figures.at(1)});
                    if (fs::exists(card_ / "pellarn2"))
                        Fail("the removal left the tree");
                },
                [&] { peer.Add(Peer("rm -rf " + Quoted(card_ / "peer"))); },
                [&] { peerStart.Add(Peer("rm -rf " + Quoted(card_ / "empty"))); });
            if (fs::exists(card_ / "peer"))
                Fail("rm -rf left the tree");
        }
        EmptyFolder(card_);
        PrintRatio("removal", ours, "rm -rf", peer, peerStart, "(at most 1.2)");
    }

    // The folders and copy passes of the run against cp -r of the same files, each less its count on
    // an empty list, per file: over the drive table file, and over the drives as the program detects
    // them, whose every file operation also makes sure that the drive's volume is still the one there.
    void SystemCallFigure()
    {
        const fs::path emptyList = work_ / "empty-list.txt";
        std::ofstream(emptyList).flush();
        auto ours = [&](const fs::path& list, const std::string& source, const std::string& target) {
            EmptyFolder(card_);
            return CountSystemCalls({self_, "child", "copy", list.string(), source, target}, work_);
        };
        auto perFile = [&](const std::string& source, const std::string& target) {
            const long full = ours(listFile_, source, target);
            if (Listing(card_ / "pellarn2") != Listing(selected_ / "pellarn2"))
                Fail("the copy pass did not copy the selected files");
            return static_cast<double>(full - ours(emptyList, source, target)) /
                   static_cast<double>(list_.size());
        };
        auto cp = [&](const fs::path& from) {
            EmptyFolder(card_);
            return CountSystemCalls({"cp", "-r", from.string(), (card_ / "pellarn2").string()}, work_);
        };
        const double cpPerFile = static_cast<double>(cp(selected_ / "pellarn2") - cp(work_ / "empty")) /
                                 static_cast<double>(list_.size());
        auto row = [&](const char* drives, double mine) {
            std::printf("%-16s %9.2f     %-15s %9.2f                      more  %+5.2f   (at most +3)\n",
                        drives, mine, "cp -r", cpPerFile, mine - cpPerFile);
        };
        std::printf("system calls per file:\n");
        row("  drive table", perFile("C:\\prog\\pellarn2\\", "E:\\pellarn2\\"));
        row("  detected drives", WithDetectedDrives([&] {
                return perFile((prog_ / "pellarn2").string(), (card_ / "pellarn2").string());
            }));
        EmptyFolder(card_);
    }

    // The peak resident memory of the program that installs against the program that only starts:
    // for the realistic payload, and for one whose largest file is 1 GiB.
    void MemoryFigure()
    {
        // Laid out only now and removed at once: a gigabyte is not left behind by a run cut short.
        const fs::path big = work_ / "c" / "big";
        WritePayload(big / "pellarn2", {{"pellarn2.ini", 4096}, {"extlink/a.plg", 65536}});
        WriteAllocatedFile(big / "pellarn2" / "sound" / "sc88proe.bin", 1024 * mebibyte);
        WriteProgramFolder(big);
        std::vector<double> idle, idleBig, installBig;
        auto resident = [&](std::vector<double>& into, const char* mode, const char* program) {
            EmptyFolder(card_);
            into.push_back(static_cast<double>(Child({mode, ExeOf(program)}).MaxResidentKb));
        };
        for (int round = 0; round < std::min(runs_, 3); ++round) {
            resident(idle, "idle", "prog");
            resident(idleBig, "idle", "big");
            resident(installBig, "install", "big");
            if (fs::file_size(card_ / "pellarn2" / "sound" / "sc88proe.bin") != 1024 * mebibyte)
                Fail("the 1 GiB file was not installed");
        }
        EmptyFolder(card_);
        fs::remove_all(big);
        auto row = [](const char* payload, double idleKb, double installKb) {
            std::printf("%-16s idle %7.1f MiB   install %7.1f MiB   over idle %+6.1f MiB   (at most 30 MB)\n",
                        payload, idleKb / 1024, installKb / 1024, (installKb - idleKb) / 1024);
        };
        std::printf("peak memory:\n");
        row("  100 MiB payload", Median(idle), Median(installResidentKb_));
        row("  1 GiB file", Median(idleBig), Median(installBig));
    }

    int runs_;
    // For a look at the runs afterwards (strace, perf): the work folder stays, the card a folder.
    bool keep_ = std::getenv("PELLARN_BENCH_KEEP") != nullptr;
    std::string self_ = fs::read_symlink("/proc/self/exe").string();
    fs::path work_, card_, log_, prog_, selected_, listFile_;
    bool mountedCard_ = false;
    std::string cardKind_;
    std::vector<PayloadFile> payload_;
    std::vector<std::string> list_;
    int64_t selectedBytes_ = 0;
    std::vector<double> installResidentKb_; // of the install runs of the realistic payload
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "child") == 0)
        return RunChild(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
        return 2;
    }
    try {
        Bench(runs).Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
