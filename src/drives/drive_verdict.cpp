/*
 * Splits the decision on a chosen drive into a step that queries the system and a step that only
 * weighs the result. ObserveDrive stores the type beside the listing result, because ListDrive
 * does not say why it left a drive out. JudgeDrive returns at the first rule that matches, so the
 * order of its tests decides which message appears.
 */
#include "drives/drive_verdict.h"

#include "drives/drive_list.h"
#include "drives/drive_probe.h"
#include "platform/drives.h"
#include "platform/volume_queries.h"
#include "text/split_ml.h"

namespace pellarn {

DriveFacts ObserveDrive(const std::string& drive)
{
    const std::string root = drive + "\\";
    return {drive, GetDriveTypeA(root.c_str()), ListDrive(root).has_value()};
}

DriveVerdict JudgeDrive(const DriveFacts& facts)
{
    const std::string& drive = facts.Drive;
    if (!facts.Listed) {
        // A missing drive also fails the type test below, so it has to be recognised first to get
        // its own message.
        if (facts.Type == DriveNoRootDir)
            return {DriveVerdictKind::Unlisted,
                    "There is no drive " + drive + ".|ドライブ " + drive + " はありません。"};
        if (!IsInstallableType(facts.Type))
            return {DriveVerdictKind::Unlisted, "The drive " + drive +
                                                    " cannot take the installation.|ドライブ " + drive +
                                                    " にはインストールできません。"};
        return {DriveVerdictKind::Unlisted,
                "The drive " + drive + " holds no medium.|ドライブ " + drive + " にメディアがありません。"};
    }
    // Tested before the type, so a fixed C: is refused outright, while a fixed D: leads to the
    // question.
    if (drive == "C:")
        return {DriveVerdictKind::Refused,
                "Can not installed to C: drive.|C: ドライブにはインストールできません。"};
    if (facts.Type != DriveRemovable)
        return {DriveVerdictKind::Question,
                "The drive such as HDD was selected." + CRLF + "Is the installation continued?|" +
                    "リムーバブルディスク（SDカード等）以外のドライブが選択されました。" + CRLF +
                    "インストールを続行しますか？"};
    return {};
}

} // namespace pellarn
