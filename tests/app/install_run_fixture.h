#pragma once
// The install run in-process on the real widgets: a payload beside the program on C:, a card on E:,
// the start-up answered up to the ready window, then the install button pressed by the user. What
// the window shows at each step is recorded as it changes.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/install_run.h"
#include "startup_fixture.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

namespace pellarn {

// One change of the main window's caption, with the bar as it stood at that moment.
struct ProgressStep
{
    std::string Caption;
    int Position = 0;
    int Max = 0;
    bool BarShown = false;
    bool operator==(const ProgressStep&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProgressStep& step)
{
    return out << "{\"" << step.Caption << "\", " << step.Position << ", " << step.Max << ", "
               << (step.BarShown ? "shown" : "hidden") << "}";
}

// Records every caption change of a window, and runs an action at the caption that asks for it.
class CaptionRecorder : public QObject
{
  public:
    CaptionRecorder(TMain& main, QWidget* window) : main_(main), window_(window)
    {
        window_->installEventFilter(this);
    }
    ~CaptionRecorder() override
    {
        if (window_)
            window_->removeEventFilter(this);
    }
    std::vector<ProgressStep> Steps;
    std::map<std::string, std::function<void()>> At;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::WindowTitleChange) {
            const std::string caption = window_->windowTitle().toStdString();
            Steps.push_back({caption, main_.PrgBar.Position(), main_.PrgBar.Max(), main_.PrgBar.Visible()});
            if (auto action = At.find(caption); action != At.end())
                action->second();
        }
        return false;
    }

  private:
    TMain& main_;
    QPointer<QWidget> window_;
};

// Saves a window (a modal box, the main window) as a PNG under $PELLARN_SCREENSHOTS, for a person to
// look at.
inline void SaveWindowImage(QWidget* window, const std::string& name)
{
    ASSERT_NE(window, nullptr);
    const char* folder = std::getenv("PELLARN_SCREENSHOTS");
    const std::filesystem::path path =
        std::filesystem::path(folder != nullptr ? folder : "screenshots") / (name + ".png");
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()))) << path;
}

// Saves the modal window on the screen (a message box, a question) as SaveWindowImage does.
inline void SaveModalImage(const std::string& name)
{
    SaveWindowImage(QApplication::activeModalWidget(), name);
}

class InstallRunFixture : public StartupFixture
{
  protected:
    std::filesystem::path Prog() const { return root / "c" / "prog"; }
    std::filesystem::path Payload() const { return Prog() / "pellarn2"; }
    std::filesystem::path Card() const { return card_.empty() ? root / "e" : card_; }
    // Makes drive E: another host folder, such as a mounted card.
    void UseCard(const std::filesystem::path& card)
    {
        card_ = card;
        SetDrives("[C]\npath=" + (root / "c").string() + "\ntype=fixed\nlabel=SYSTEM\n" +
                  "[E]\npath=" + card.string() + "\ntype=removable\nlabel=CARD\n");
    }

    void WritePayload(const std::string& relative, const std::string& content)
    {
        testing::WriteHostFile((Payload() / relative).string(), content);
    }
    void WriteImages()
    {
        testing::WriteHostFile((Prog() / "pellarn2.nds").string(), "new image");
        testing::WriteHostFile((Prog() / "pellarn2_DirectBoot.nds").string(), "new direct boot");
    }
    // An earlier installation on the card, with its version file and root images.
    void WriteEarlierInstallation()
    {
        testing::WriteHostFile((Card() / "pellarn2/old.dat").string(), "old");
        testing::WriteHostFile((Card() / "pellarn2/extlink/old.plg").string(), "old plug-in");
        testing::WriteHostFile((Card() / "pellarn2/version.dat").string(),
                               std::string("\x05\x02\x00\x00", 4));
        testing::WriteHostFile((Card() / "pellarn2.nds").string(), "old image");
        testing::WriteHostFile((Card() / "pellarn2_DirectBoot.nds").string(), "old direct boot");
    }

    // Runs the program in English to the ready window, lets prepare set the options, presses the
    // install button as the user does, and answers each message after the drive dialog with OK, each
    // question with the next of Answers.
    void Install(std::function<void(TMain&)> prepare = nullptr, int messages = 1,
                 const std::string& ini = "0")
    {
        WriteIni("[system]\r\nisJP=" + ini + "\r\n" + iniKeys);
        script.ThenPress(TModalResult::OK);
        for (int i = 0; i < messages; ++i)
            script.Then([this](const ShownDialog& shown) {
                if (BeforeAnswer)
                    BeforeAnswer(shown);
                if (shown.Kind == DialogKind::Question) {
                    EXPECT_FALSE(Answers.empty()) << "no answer for the question " << shown.Text;
                    const TModalResult answer = Answers.empty() ? TModalResult::No : Answers.front();
                    if (!Answers.empty())
                        Answers.erase(Answers.begin());
                    shown.Press(answer);
                    return;
                }
                BarAtMessages.push_back(mainWindow->PrgBar.Position());
                shown.Press(TModalResult::OK);
            });
        RunProgram([&](TMain& m) {
            if (prepare)
                prepare(m);
            recorder = std::make_unique<CaptionRecorder>(m, WindowShowing(m));
            for (auto& [caption, action] : actions)
                recorder->At[caption] = action;
            if (beforePress)
                beforePress(m);
            if (beforePress)
                UserKey(m, Key::Enter); // from the control that beforePress gave the focus
            else
                UserClick(m.OKBtn);
            for (int press = 1; press < presses; ++press) {
                if (betweenPresses)
                    betweenPresses(m);
                if (!app.Terminated())
                    UserClick(m.OKBtn);
            }
            if (afterRun && !app.Terminated())
                afterRun(m);
            if (!app.Terminated())
                UserKey(m, Key::Escape);
        });
    }

    static QWidget* WindowShowing(TMain& m)
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QString::fromStdString(m.Caption()) &&
                window->width() == m.ClientWidth())
                return window;
        return nullptr;
    }

    static std::map<std::string, std::string> Tree(const std::filesystem::path& folder)
    {
        return testing::HostTree(folder);
    }

    // The backup folders on the card (or in the folder that holds a card's files), by name.
    std::vector<std::string> BackupFolders() const { return BackupFolders(Card()); }
    static std::vector<std::string> BackupFolders(const std::filesystem::path& card)
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(card))
            if (item.path().filename().string().rfind("pellarn2_Backup", 0) == 0)
                names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<CaptionRecorder> recorder;
    std::map<std::string, std::function<void()>> actions; // at a caption, during the run
    int presses = 1;
    std::function<void(TMain&)> betweenPresses;
    // Moves the focus with the keyboard; the install button is then pressed with Enter, not clicked.
    std::function<void(TMain&)> beforePress;
    std::function<void(TMain&)> afterRun; // once the run has ended, in the window that is still open
    std::vector<int> BarAtMessages;
    std::string iniKeys;               // further lines of the INI file's [system] section, each with its CRLF
    std::vector<TModalResult> Answers; // to the run's questions, in order
    std::function<void(const ShownDialog&)> BeforeAnswer; // sees each window after the drive dialog

  private:
    std::filesystem::path card_;
};

// A card E: that is a small tmpfs of its own, holding an earlier installation.
class InstallOnTmpfsAsRoot : public InstallRunFixture
{
  protected:
    void SetUp() override
    {
        InstallRunFixture::SetUp();
        if (!testing::IsRoot())
            GTEST_SKIP() << "needs root to mount the card";
        ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
        ASSERT_EQ(mount("pellarn-card", Card().c_str(), "tmpfs", 0, "size=512k"), 0);
        mounts_.push_back(Card().string());
        WriteEarlierInstallation();
        WriteImages();
        WritePayload("small.dat", "small");
        WritePayload("big/sounds.bin", std::string(600 << 10, 'x')); // more than the card holds
        WritePayload("z.dat", "last");
    }
    void TearDown() override
    {
        testing::UnmountAll(mounts_);
        InstallRunFixture::TearDown();
    }
    void RemountReadOnly()
    {
        ASSERT_EQ(mount(nullptr, Card().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }

  private:
    std::vector<std::string> mounts_;
};

} // namespace pellarn
