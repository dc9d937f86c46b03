/*
 * Checks that the install list, the space shown and the text editor option follow the payload on
 * disk and the options clicked. Each test sets the locale and writes its payload first, then
 * starts the program through RunReady, whose callback reads or clicks the ready window before
 * Escape ends the run. The window builds its list during start-up and again after a click, so
 * files and locale must be in place before the run. Lists are sorted before they are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "startup_fixture.h"
#include "support/user_locale.h"

namespace pellarn {
namespace {

using testing::GermanLocaleFolder;
using testing::GermanLocaleName;
using testing::UserLocale;

class OptionRefreshTest : public StartupFixture
{
  protected:
    // The folder that the window lists. Entries are relative to it and use backslashes:
    // lang/chrglyph.101 appears as lang\chrglyph.101.
    std::filesystem::path Payload() const { return root / "c" / "prog" / "pellarn2"; }

    // A size of 0 still creates the file, which is then listed without adding to the total.
    void WritePayloadFile(const std::string& relative, size_t size)
    {
        std::filesystem::create_directories((Payload() / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the full size is on disk
        // before the program looks.
        std::ofstream(Payload() / relative, std::ios::binary) << std::string(size, 'p');
    }

    // Starts in the language of the INI file, takes drive E: and runs whenReady on the ready window.
    void RunReady(int isJP, std::function<void(TMain&)> whenReady)
    {
        // 0 is English and 1 Japanese. With the language stored, only the drive dialog asks, and
        // one OK is enough.
        WriteIni("[system]\r\nisJP=" + std::to_string(isJP) + "\r\n");
        script.ThenPress(TModalResult::OK);
        RunProgram([&](TMain& m) {
            // A failed ASSERT in whenReady leaves only that callback, so Escape is still sent and
            // the run ends.
            whenReady(m);
            UserKey(m, Key::Escape);
        });
        EXPECT_TRUE(app.Terminated());
    }
};

// Makes the comparison independent of the order in which the folder is read. Upper case sorts
// before lower case, so TextEdit comes before data.bin.
std::vector<std::string> Sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

struct ReadyCase
{
    const char* name;
    int isJP;
    bool payload;
    // Must be written in the order that Sorted gives.
    std::vector<std::string> list;
    // Exact bytes, while the label rounds to one decimal: 1048576 + 262144 = 1310720, divided by
    // 1048576 is 1.25, shown as 1.3. A half goes up here; rounding to even would give 1.2.
    int64_t total;
    std::string label;
};

void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << c.name;
}

class OptionRefreshAtStartup : public OptionRefreshTest, public ::testing::WithParamInterface<ReadyCase>
{
};

// The language packs preselected for the language decide which of them count.
TEST_P(OptionRefreshAtStartup, ShowsTheSpaceThatThePayloadNeeds)
{
    const ReadyCase& c = GetParam();
    // Fixes the point as decimal separator, whatever the machine's own settings, and has to
    // outlive the run.
    const UserLocale locale{{"LC_ALL", "C"}};
    if (c.payload) {
        WritePayloadFile("data.bin", 1048576);
        WritePayloadFile("lang/chrglyph.101", 262144);
        // Empty on purpose of the totals: in Japanese the pack appears in the list while the sum
        // stays at 1048576.
        WritePayloadFile("lang/chrglyph.932", 0);
    } else {
        // Without the folder, the start-up still reaches the ready window, with an empty list and
        // 0.0.
        std::filesystem::remove_all(Payload());
    }
    RunReady(c.isJP, [&](TMain& m) {
        EXPECT_EQ(Sorted(m.InstallList), c.list);
        EXPECT_EQ(m.TotalSize, c.total);
        EXPECT_EQ(m.RequestFreeSpaceLbl.Caption(), c.label);
        EXPECT_TRUE(m.RequestFreeSpaceLbl.Visible());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Languages, OptionRefreshAtStartup,
    ::testing::Values(
        ReadyCase{"English",
                  0,
                  true,
                  {"data.bin", "lang\\chrglyph.101"},
                  1310720,
                  "Capacity of disk necessary: 1.3MByte."},
        ReadyCase{"Japanese",
                  1,
                  true,
                  {"data.bin", "lang\\chrglyph.932"},
                  1048576,
                  "インストールに必要なディスク容量： 約1.0MByte."},
        ReadyCase{"EnglishNoPayload", 0, false, {}, 0, "Capacity of disk necessary: 0.0MByte."},
        ReadyCase{"JapaneseNoPayload", 1, false, {}, 0, "インストールに必要なディスク容量： 約0.0MByte."}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return info.param.name; });

// What one refresh leaves: the list, the label, the text editor option's state, and the name filters
// as the window applies them.
std::string Snapshot(TMain& m)
{
    std::string text;
    for (const std::string& entry : Sorted(m.InstallList))
        text += entry + " ";
    text += "| " + m.RequestFreeSpaceLbl.Caption();
    // Enabled and checked are written separately because switching the plug-ins off disables the
    // option but keeps its check.
    text += std::string(" | editor ") + (m.SetInstallTextEditorChk.Enabled() ? "enabled" : "disabled") +
            (m.SetInstallTextEditorChk.Checked() ? " checked" : " unchecked");
    // Asked in upper case, although the folder on disk is extlink.
    text += std::string(" | folder EXTLINK ") + (m.IsExcludedFolder("EXTLINK") ? "out" : "in");
    // The payload has no such file; the filter is asked by name alone. Its answer follows the
    // check of the text editor option even while that option is disabled.
    text += std::string(" | file _TE.textedit.nds ") + (m.IsExcludedFile("_TE.textedit.nds") ? "out" : "in");
    return text;
}

// Records the ready state and one entry after each of seven clicks. Clicking the same option twice
// switches it off and on again, which shows that the text editor's state survives in both
// positions.
TEST_F(OptionRefreshTest, EachClickOnAnOptionRebuildsTheListAndTheTextEditorFollowsThePlugIns)
{
    const UserLocale locale{{"LC_ALL", "C"}};
    WritePayloadFile("data.bin", 1048576);
    WritePayloadFile("extlink/plugin.nds", 262144);
    // Both text editor files are empty, so the number moves only with plugin.nds: 1.3 with it, 1.0
    // without.
    WritePayloadFile("extlink/TextEdit/te.dat", 0);
    WritePayloadFile("TextEdit/editor.nds", 0);
    std::filesystem::create_directories(root / "e" / "pellarn2"); // the update shows the backup option
    std::vector<std::string> timeline;
    RunReady(0, [&](TMain& m) {
        UserClick(m.MoreChk);
        timeline.push_back(Snapshot(m));
        for (TCheckBox* option :
             {&m.SetInstallExtLinkChk, &m.SetInstallExtLinkChk, &m.SetInstallTextEditorChk,
              &m.SetInstallExtLinkChk, &m.SetInstallExtLinkChk, &m.SetCreateMemoFolderChk, &m.SetBackupChk}) {
            UserClick(*option);
            timeline.push_back(Snapshot(m));
        }
        // The last two clicks leave the timeline unchanged, so these checks prove that they
        // reached their options.
        EXPECT_FALSE(m.SetCreateMemoFolderChk.Checked());
        EXPECT_FALSE(m.SetBackupChk.Checked());
    });
    const std::string all = "TextEdit\\editor.nds data.bin extlink\\TextEdit\\te.dat extlink\\plugin.nds ";
    const std::string space13 = "| Capacity of disk necessary: 1.3MByte.";
    const std::string space10 = "| Capacity of disk necessary: 1.0MByte.";
    EXPECT_EQ(timeline,
              (std::vector<std::string>{
                  // Ready: everything.
                  all + space13 + " | editor enabled checked | folder EXTLINK in | file _TE.textedit.nds in",
                  // Plug-ins off: the text editor is disabled and keeps its check; its folder outside
                  // extlink is still listed.
                  "TextEdit\\editor.nds data.bin " + space10 +
                      " | editor disabled checked | folder EXTLINK out | file _TE.textedit.nds in",
                  // Plug-ins on again.
                  all + space13 + " | editor enabled checked | folder EXTLINK in | file _TE.textedit.nds in",
                  // Text editor off.
                  "data.bin extlink\\plugin.nds " + space13 +
                      " | editor enabled unchecked | folder EXTLINK in | file _TE.textedit.nds out",
                  // Plug-ins off: disabled and still unchecked.
                  "data.bin " + space10 +
                      " | editor disabled unchecked | folder EXTLINK out | file _TE.textedit.nds out",
                  // Plug-ins on: enabled, still unchecked.
                  "data.bin extlink\\plugin.nds " + space13 +
                      " | editor enabled unchecked | folder EXTLINK in | file _TE.textedit.nds out",
                  // The memo folder and the backup take no part in the filters.
                  "data.bin extlink\\plugin.nds " + space13 +
                      " | editor enabled unchecked | folder EXTLINK in | file _TE.textedit.nds out",
                  "data.bin extlink\\plugin.nds " + space13 +
                      " | editor enabled unchecked | folder EXTLINK in | file _TE.textedit.nds out",
              }));
}

TEST_F(OptionRefreshTest, TheNumberTakesTheDecimalSeparatorOfTheUsersLocale)
{
    // The system may lack a German locale, and without one the comma cannot be tested.
    if (GermanLocaleFolder().empty())
        GTEST_SKIP() << "localedef cannot compile a German locale";
    // LANG ranks below LC_ALL, which the other tests use, and must decide the separator too.
    const UserLocale locale{{"LANG", GermanLocaleName}};
    WritePayloadFile("data.bin", 262144);
    RunReady(0, [&](TMain& m) {
        // 262144 bytes are 0.25 MByte, which rounds up to 0,3.
        EXPECT_EQ(m.RequestFreeSpaceLbl.Caption(), "Capacity of disk necessary: 0,3MByte.");
    });
}

} // namespace
} // namespace pellarn
