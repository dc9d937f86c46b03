#include "install/verify_copy.h"

#include "fileops/file_operations.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/read_back.h"
#include "text/split_ml.h"

namespace pellarn {

std::string CopyDiffersText(const std::string& copyPath)
{
    // The Japanese half ends without a full stop: the error box adds one.
    return GetMLStr("The file " + copyPath + " on the card does not hold what was written to it." + CRLF +
                    "The card may be faulty or smaller than it claims.|カードのファイル " + copyPath +
                    " に書き込んだ内容が正しく読み出せません。" + CRLF +
                    "カードが故障しているか、表示より容量が小さい可能性があります");
}

std::string CopyUnreadableText(const std::string& copyPath, uint32_t error)
{
    const std::string reason = SystemErrorMessage(error);
    return GetMLStr("The file " + copyPath + " on the card cannot be read back: " + reason +
                    "|カードのファイル " + copyPath + " を読み出せません: " + reason);
}

std::string SourceChangedText(const std::string& sourcePath)
{
    return GetMLStr("The file " + sourcePath + " changed while the setup was installing it." + CRLF +
                    "Close the program that writes to it, then install again.|ファイル " + sourcePath +
                    " がインストール中に変更されました。" + CRLF +
                    "このファイルに書き込んでいるプログラムを終了してから、もう一度インストールしてください");
}

std::optional<FileStamp> CopyNotingSource(const std::string& sourceFolder, const std::string& targetFolder,
                                          const std::string& relativeName)
{
    try {
        return CopyFileTo(sourceFolder, targetFolder, relativeName);
    } catch (const SourceChangedError& changed) {
        throw RaisedError(SourceChangedText(changed.SourcePath()));
    }
}

namespace {

// Whether the source is no longer the file that was copied: another size or last-write time, or gone.
bool SourceChangedSince(const std::string& sourcePath, const std::optional<FileStamp>& copiedAs)
{
    if (!copiedAs)
        return false;
    FileStream source;
    FileStamp now;
    if (source.Open(sourcePath, FileOpenMode::Read, FileShare::DenyNone) != ErrorSuccess ||
        source.ReadStamp(now) != ErrorSuccess)
        return true;
    return now != *copiedAs;
}

} // namespace

void VerifyCopy(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& relativeName, const std::optional<FileStamp>& copiedAs)
{
    const std::string sourcePath = sourceFolder + relativeName;
    const std::string copyPath = targetFolder + relativeName;
    const ReadBackResult result = ReadBackCopy(sourcePath, copyPath);
    // A read-back cut short by a stop request is no fault of the card.
    if (result.Outcome != ReadBackOutcome::Same)
        StopIfRequested();
    // A card that lies and a source written to after its copy both show as a copy that differs; only
    // the source's stamp tells them apart.
    if (result.Outcome == ReadBackOutcome::Different || result.Outcome == ReadBackOutcome::SourceUnreadable)
        if (SourceChangedSince(sourcePath, copiedAs))
            throw RaisedError(SourceChangedText(sourcePath));
    switch (result.Outcome) {
    case ReadBackOutcome::Same:
        return;
    case ReadBackOutcome::SourceUnreadable:
        if (result.Error == ErrorFileNotFound || result.Error == ErrorPathNotFound)
            return;
        throw RaisedError("ファイル \"" + sourcePath + "\". " + SystemErrorMessage(result.Error) +
                          " は開けません");
    case ReadBackOutcome::CopyUnreadable:
        // A copy the card no longer has is as wrong as one it altered; anything else is a failed read.
        if (result.Error != ErrorFileNotFound && result.Error != ErrorPathNotFound)
            throw RaisedError(CopyUnreadableText(copyPath, result.Error));
        break;
    case ReadBackOutcome::Different:
        break;
    }
    throw RaisedError(CopyDiffersText(copyPath));
}

} // namespace pellarn
