/*
 * Checks how an integer is read from an ini file and how a value is written back into it. The
 * tests put a whole file in place, call the reader or writer and then compare the raw bytes, so a
 * changed line end, encoding or neighbouring line fails them. Writes that cannot be done are
 * expected to raise a text that names the file.
 */
#include "platform/errors.h"
#include "platform/profile.h"
#include "support/ini_fixtures.h"
#include "support/raised_text.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

using testing::AttributesOf;
using testing::Exists;
using testing::ReadFileText;
using testing::SetAttributes;
using testing::WriteFileText;

class Win32ProfileTest : public testing::WindowsFolderTest
{
  protected:
    std::string Ini() const { return At("セットアップ.ini"); }
};

TEST_F(Win32ProfileTest, AMissingFileReadsAsTheFallbackAndAWriteCreatesIt)
{
    // The fallback comes back and the read leaves no file behind; only the write creates one, with
    // its section header.
    EXPECT_EQ(ReadProfileInt(Ini(), "system", "isJP", 2), 2);
    EXPECT_FALSE(Exists(Ini()));
    WriteProfileValue(Ini(), "system", "isJP", "1");
    EXPECT_EQ(ReadFileText(Ini()), "[system]\r\nisJP=1\r\n");
    EXPECT_EQ(ReadProfileInt(Ini(), "system", "isJP", 2), 1);
}

TEST_F(Win32ProfileTest, AWriteKeepsEveryOtherLineAndTheFilesAttributes)
{
    // Bare line feeds, a comment, another section and a header in capitals: each of them has to
    // survive the write.
    const std::string before = "; 設定\n[other]\nkey = value\n\n[SYSTEM]\nisJP=0\nextra=1\n";
    WriteFileText(Ini(), before);
    SetAttributes(Ini(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // Section and key are found whatever their case, and the 0 can only come from the file because
    // the fallback is 2.
    EXPECT_EQ(ReadProfileInt(Ini(), "system", "isjp", 2), 0);
    WriteProfileValue(Ini(), "system", "isJP", "1");
    EXPECT_EQ(ReadFileText(Ini()), "; 設定\n[other]\nkey = value\n\n[SYSTEM]\nisJP=1\nextra=1\n");
    EXPECT_NE(AttributesOf(Ini()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32ProfileTest, AUtf16FileStaysUtf16)
{
    // The lengths are given because the text holds zero bytes. The last literal is split before
    // the digit, as "\0" followed by "0" would be read as one octal escape.
    const std::string utf16 = std::string("\xff\xfe", 2) +
                              std::string("[\0s\0y\0s\0t\0e\0m\0]\0\r\0\n\0", 20) +
                              std::string("i\0s\0J\0P\0=\0"
                                          "0\0\r\0\n\0",
                                          16);
    WriteFileText(Ini(), utf16);
    EXPECT_EQ(ReadProfileInt(Ini(), "system", "isJP", 2), 0);
    WriteProfileValue(Ini(), "system", "isJP", "1");
    std::string expected = utf16;
    // Two bytes of byte order mark, 20 of the section line and 10 of "isJP=" put the low byte of
    // the digit at offset 32.
    expected[2 + 20 + 10] = '1';
    EXPECT_EQ(ReadFileText(Ini()), expected);
}

// The files whose reading Windows pins down: the system's own profile reader reads what ours reads, and
// a write keeps the file's encoding and line ends.
TEST_F(Win32ProfileTest, TheFixtureFilesReadAsTheSystemReadsThemAndKeepTheirForm)
{
    for (const testing::IniFixture& fixture : testing::IniFixtures()) {
        SCOPED_TRACE(fixture.Name);
        // An empty expected text means that the fixture was not loaded, and the test stops before
        // it compares against nothing.
        ASSERT_FALSE(fixture.Saved.empty()) << "no fixture file";
        WriteFileText(Ini(), fixture.Before);
        EXPECT_EQ(::GetPrivateProfileIntW(L"system", L"isJP", 9, testing::Wide(Ini()).c_str()),
                  static_cast<UINT>(fixture.Read));
        EXPECT_EQ(ReadProfileInt(Ini(), "system", "isJP", 9), fixture.Read);
        WriteProfileValue(Ini(), "system", "isJP", "0");
        EXPECT_EQ(ReadFileText(Ini()), fixture.Saved);
        // The system's reader must find the written 0; if it missed the key it would answer with
        // the fallback 9.
        EXPECT_EQ(::GetPrivateProfileIntW(L"system", L"isJP", 9, testing::Wide(Ini()).c_str()), 0u);
    }
}

TEST_F(Win32ProfileTest, AReadOnlyFileIsNotWrittenAndTheWriteRaises)
{
    WriteFileText(Ini(), "[system]\r\nisJP=0\r\n");
    SetAttributes(Ini(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(testing::RaisedText([&] { WriteProfileValue(Ini(), "system", "isJP", "1"); }),
              Ini() + " に書き込めません");
    EXPECT_EQ(ReadFileText(Ini()), "[system]\r\nisJP=0\r\n");

    // The folder of this path does not exist, and the write raises the same text instead of
    // creating it.
    const std::string inFolder = folder_ / "no folder\\x.ini";
    EXPECT_EQ(testing::RaisedText([&] { WriteProfileValue(inFolder, "system", "isJP", "1"); }),
              inFolder + " に書き込めません");
    testing::MakeFolder(folder_ / "a folder.ini");
    // A folder under the file's name reads as the fallback. For the write only some text is
    // required, not its wording.
    EXPECT_EQ(ReadProfileInt(folder_ / "a folder.ini", "system", "isJP", 2), 2);
    EXPECT_NE(
        testing::RaisedText([&] { WriteProfileValue(folder_ / "a folder.ini", "system", "isJP", "1"); }), "");
}

} // namespace
} // namespace pellarn
