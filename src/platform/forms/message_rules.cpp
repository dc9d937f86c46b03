/*
 * Turns a message, question or error into a MessagePlan with title, icon, buttons and the Escape
 * answer, and shows nothing itself. The functions keep no state, and each plan has at least one
 * button, so a backend can rely on a first one as the default.
 */
#include "platform/forms/form_core.h"

namespace pellarn {
namespace {

// The captions and titles of the message dialog are the platform's own texts.
std::string QuestionTitle(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return "警告";
    case DialogType::Error:
        return "エラー";
    case DialogType::Information:
        return "情報";
    case DialogType::Confirmation:
        return "確認";
    }
    // Reached only by a value outside the enumeration, which gets an empty title and, in
    // QuestionIcon, no icon.
    return "";
}

MessageIcon QuestionIcon(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return MessageIcon::Warning;
    case DialogType::Error:
        return MessageIcon::Error;
    case DialogType::Information:
        return MessageIcon::Information;
    case DialogType::Confirmation:
        return MessageIcon::Question;
    }
    return MessageIcon::None;
}

} // namespace

std::string ErrorBoxText(std::string_view message)
{
    std::string text(message);
    // Compares the last byte with the full stop (46). A text ending in a letter or digit gets one;
    // one ending in a full stop or an exclamation mark (33) stays as it is. The casts matter where
    // char is signed: the bytes of a non-ASCII character would be negative there and never count
    // as greater.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

MessagePlan PlanMessage(const std::string& title, const std::string& text)
{
    return MessagePlan{DialogKind::Message,        title,           text, MessageIcon::None,
                       {{"OK", TModalResult::OK}}, TModalResult::OK};
}

MessagePlan PlanQuestion(const std::string& text, DialogType type, DialogButtons buttons)
{
    MessagePlan plan{DialogKind::Question, QuestionTitle(type), text, QuestionIcon(type), {},
                     TModalResult::OK};
    // The order of these tests is the order of the buttons, and as DefaultResult stays None, the
    // first one added is the default.
    if (buttons & ButtonYes)
        plan.Buttons.push_back({"はい(&Y)", TModalResult::Yes});
    if (buttons & ButtonNo)
        plan.Buttons.push_back({"いいえ(&N)", TModalResult::No});
    if (buttons & ButtonOK)
        plan.Buttons.push_back({"OK", TModalResult::OK});
    if (buttons & ButtonCancel)
        plan.Buttons.push_back({"キャンセル", TModalResult::Cancel});
    // Flags that name none of the four still give a box that can be closed, and front() below
    // needs an entry.
    if (plan.Buttons.empty())
        plan.Buttons.push_back({"OK", TModalResult::OK});
    plan.EscapeResult = plan.Buttons.front().Result;
    // Yes, No and Cancel together answer Cancel; Yes and No answer No; OK alone keeps its own
    // result from the line above.
    if (buttons & ButtonCancel)
        plan.EscapeResult = TModalResult::Cancel;
    else if (buttons & ButtonNo)
        plan.EscapeResult = TModalResult::No;
    return plan;
}

MessagePlan PlanYesNo(const std::string& title, const std::string& text, TModalResult byDefault,
                      const YesNoCaptions& captions)
{
    // Escape says no, as in every other question box, whichever button Enter presses.
    MessagePlan plan{DialogKind::Question, title,    text, MessageIcon::Question, {},
                     TModalResult::No,     byDefault};
    // The results are fixed and only the captions vary, so byDefault has to be Yes or No to match
    // a button.
    plan.Buttons = {{captions.Yes, TModalResult::Yes}, {captions.No, TModalResult::No}};
    plan.OwnCaptions = true;
    return plan;
}

MessagePlan PlanErrorBox(const std::string& title, std::string_view message)
{
    return MessagePlan{DialogKind::Error,          title,           ErrorBoxText(message), MessageIcon::Error,
                       {{"OK", TModalResult::OK}}, TModalResult::OK};
}

std::string LinesOf(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    // Drops a carriage return only right before a line feed; a lone one, also at the very end, is
    // kept. The five characters a, CR, LF, b, CR become a, LF, b, CR.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

} // namespace pellarn
