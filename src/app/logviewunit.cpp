/*
 * Shows one log file in a window, starting at its last kPageLines lines and holding at most
 * kMaxLines of them in lines_. Open and ButtonEndClick load the tail, Poll appends what Follow
 * returns while the view is at the end and following is checked, ButtonOlderClick prepends earlier
 * pages, and ButtonFindClick replaces the lines with a window around a backward match. Every
 * change ends in Show, which rebuilds the memo text, bumps textVersion_ and sets focus_ for the
 * front end. atEnd_ is shared state: Poll does nothing while it is false, and only ButtonEndClick
 * or a match that reaches the file's end sets it true again.
 */
#include "app/logviewunit.h"

#include <algorithm>

#include "core/messages.h"
#include "core/text.h"
#include "i18n/lang.h"
#include "platform/files.h"

namespace qv {

namespace {

// Converts bytes to megabytes with one decimal; for example 1572864 bytes divided by 1048576 gives
// 1.5.
std::string Megabytes(long long bytes)
{
    return FormatOneDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0));
}

} // namespace

// Lays out the controls, gives them access keys and a tab order, and routes each button's and the
// checkbox's click to its handler; the memo is anchored to all edges so it takes up any resizing.
TLogViewForm::TLogViewForm()
    : TForm("LogViewForm", "日志", {0, 0, 760, 480}),
      LabelFile(*this, "LabelFile", ControlKind::Label, "", {10, 8, 740, 20}),
      ButtonOlder(*this, "ButtonOlder", ControlKind::Button, "更早的行", {10, 32, 110, 30}),
      ButtonEnd(*this, "ButtonEnd", ControlKind::Button, "最新的行", {126, 32, 110, 30}),
      CheckBoxFollow(*this, "CheckBoxFollow", ControlKind::CheckBox, "跟随新行", {246, 36, 130, 24}),
      LabelFind(*this, "LabelFind", ControlKind::Label, "查找：", {386, 38, 56, 20}),
      EditFind(*this, "EditFind", ControlKind::Edit, "", {446, 33, 190, 28}),
      ButtonFind(*this, "ButtonFind", ControlKind::Button, "向前查找", {640, 32, 110, 30}),
      MemoLog(*this, "MemoLog", ControlKind::Memo, "", {10, 70, 740, 376}),
      LabelStatus(*this, "LabelStatus", ControlKind::Label, "", {10, 452, 740, 20})
{
    MemoLog.Anchors = Anchor::AllEdges;
    EditFind.LabelName = "LabelFind";
    ButtonOlder.AccessKey = 'O';
    ButtonEnd.AccessKey = 'L';
    CheckBoxFollow.AccessKey = 'F';
    LabelFind.AccessKey = 'S';
    ButtonFind.AccessKey = 'B';
    SetTabOrder({"ButtonOlder", "ButtonEnd", "CheckBoxFollow", "EditFind", "ButtonFind", "MemoLog"});
    ButtonOlder.OnClick = [this] { ButtonOlderClick(); };
    ButtonEnd.OnClick = [this] { ButtonEndClick(); };
    ButtonFind.OnClick = [this] { ButtonFindClick(); };
    CheckBoxFollow.OnClick = [this] { CheckBoxFollowClick(); };
}

// Falls back to an empty string for a kind the switch does not name.
std::string TLogViewForm::LogTitle(LogKind kind)
{
    switch (kind) {
    case LogKind::ApacheError:
        return GetLang("logs/apacheError", "Apache 错误日志");
    case LogKind::ApacheAccess:
        return GetLang("logs/apacheAccess", "Apache 访问日志");
    case LogKind::MysqlError:
        return GetLang("logs/mysqlError", "MySQL 错误日志");
    case LogKind::Panel:
        return GetLang("logs/panel", "控制面板调试日志");
    case LogKind::Report:
        return GetLang("logs/report", "上一次启动失败的报告");
    }
    return {};
}

// Called from Open, so every opening picks up the current language; the edit's accessible name is
// taken from its label's caption.
void TLogViewForm::ApplyTexts()
{
    SetCaption(FormatText(GetLang("logs/caption", "日志：%s"), {LogTitle(kind_)}));
    ButtonOlder.SetCaption(GetLang("logs/older", "更早的行"));
    ButtonEnd.SetCaption(GetLang("logs/end", "最新的行"));
    CheckBoxFollow.SetCaption(GetLang("logs/follow", "跟随新行"));
    LabelFind.SetCaption(GetLang("logs/findLabel", "查找："));
    ButtonFind.SetCaption(GetLang("logs/find", "向前查找"));
    MemoLog.SetAccessibleName(LogTitle(kind_));
    EditFind.SetAccessibleName(LabelFind.Caption());
}

// Resets the search state along with the lines, so a Find from an earlier log does not carry over;
// a negative Size is treated as a file that does not exist yet and is reported in the status line.
void TLogViewForm::Open(LogKind kind)
{
    kind_ = kind;
    reader_ = LogReader(LogFileOf(kind));
    lines_ = reader_.Tail(kPageLines);
    atEnd_ = true;
    findFrom_ = -1;
    lastFind_.clear();
    ApplyTexts();
    CheckBoxFollow.SetChecked(true);
    LabelStatus.SetCaption(reader_.Size() < 0
                               ? FormatText(GetLang("logs/missing", "%s 还不存在；它一出现就会显示在这里。"),
                                            {DisplayPath(reader_.Path())})
                               : std::string());
    Show(-1);
    SetVisible(true);
    BringToFront();
}

// Swaps in a reader with an empty path and drops the lines; kind_ keeps its value.
void TLogViewForm::Close()
{
    SetVisible(false);
    reader_ = LogReader("");
    lines_.clear();
}

bool TLogViewForm::AtEnd() const
{
    return atEnd_;
}

// Shows the size only when Size is known (not negative).
void TLogViewForm::SayFile()
{
    const long long size = reader_.Size();
    LabelFile.SetCaption(
        size < 0 ? DisplayPath(reader_.Path())
                 : FormatText(GetLang("logs/file", "%s（%s MB）"), {DisplayPath(reader_.Path()), Megabytes(size)}));
}

// Joins the lines with CRLF, with no separator after the last one, and adds an ellipsis to a line
// the reader marked as cut unless the bounding already cut it. Older is enabled only when the
// first line does not start at offset 0, and End only when the view has left the file's end.
void TLogViewForm::Show(int focus)
{
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::size_t column = 0;
        bool cut = false;
        text += BoundShownLines(lines_[i].text, column, &cut);
        if (lines_[i].cut && !cut)
            text += "…";
        if (i + 1 < lines_.size())
            text += "\r\n";
    }
    focus_ = focus;
    ++textVersion_;
    MemoLog.SetText(text);
    ButtonOlder.SetEnabled(!lines_.empty() && lines_.front().offset > 0);
    ButtonEnd.SetEnabled(!atEnd_);
    SayFile();
}

// Runs only while the window is visible, following is checked and the view is at the end. After a
// reopen or a skip the old lines are dropped, because they no longer join up with what follows.
void TLogViewForm::Poll()
{
    if (!Visible() || !CheckBoxFollow.Checked() || !atEnd_)
        return;
    LogReader::FollowNote note;
    std::vector<LogLine> more = reader_.Follow(&note);
    if (more.empty() && !note.reopened)
        return;
    if (note.reopened) {
        lines_.clear();
        LabelStatus.SetCaption(GetLang("logs/rotated", "日志已轮换或被截短：从新文件的开头显示。"));
    } else if (note.skipped > 0) {
        lines_.clear();
        LabelStatus.SetCaption(
            FormatText(GetLang("logs/skipped", "跳过了 %s MB 的新内容，只显示最后的行。"), {Megabytes(note.skipped)}));
    }
    // A line shown while it was being written comes again whole.
    if (!more.empty() && !lines_.empty() && lines_.back().offset == more.front().offset && !note.reopened)
        lines_.pop_back();
    for (LogLine& line : more)
        lines_.push_back(std::move(line));
    // Keeps the newest kMaxLines: for example 1950 held plus 100 new makes 2050, so the first 50
    // are erased.
    if (lines_.size() > kMaxLines)
        lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kMaxLines));
    Show(-1);
}

// Prepends up to a page of lines ending at the first shown one, and focuses index 0, the oldest
// line added. For example 1950 held plus 100 older lines makes 2050; the last 50 are cut, atEnd_
// becomes false and Poll stops adding lines.
void TLogViewForm::ButtonOlderClick()
{
    if (lines_.empty())
        return;
    std::vector<LogLine> older = reader_.LinesBefore(lines_.front().offset, kPageLines);
    if (older.empty()) {
        LabelStatus.SetCaption(GetLang("logs/atStart", "已经是文件的开头。"));
        return;
    }
    const int focus = 0;
    lines_.insert(lines_.begin(), std::make_move_iterator(older.begin()), std::make_move_iterator(older.end()));
    if (lines_.size() > kMaxLines) {
        // The newest go: the view no longer reaches the end, and following waits for End.
        lines_.resize(kMaxLines);
        atEnd_ = false;
        LabelStatus.SetCaption(GetLang("logs/notAtEnd", "没有显示到文件的末尾；点“最新的行”回到末尾。"));
    }
    Show(focus);
}

// Also clears the search position, so the next Find starts from the end of this fresh tail.
void TLogViewForm::ButtonEndClick()
{
    lines_ = reader_.Tail(kPageLines);
    atEnd_ = true;
    findFrom_ = -1;
    LabelStatus.SetCaption("");
    Show(-1);
}

// The checkbox's state is toggled here. Turning it on away from the end jumps to the end first;
// otherwise Poll runs, and it returns at once when the box is now unchecked.
void TLogViewForm::CheckBoxFollowClick()
{
    CheckBoxFollow.SetChecked(!CheckBoxFollow.Checked());
    if (CheckBoxFollow.Checked() && !atEnd_)
        ButtonEndClick();
    else
        Poll();
}

// A new search text restarts from the shown lines; repeated clicks with the same text go on
// backwards in steps of up to kFindStepBytes.
void TLogViewForm::ButtonFindClick()
{
    const std::string text = EditFind.Text();
    if (text.empty())
        return;
    if (text != lastFind_)
        findFrom_ = -1;
    lastFind_ = text;
    // Where the search begins: where the last one stopped, the file's end after one that found nothing more, or
    // the end of the lines shown.
    const long long before = findFrom_ >= 0                            ? findFrom_
                             : findFrom_ == kFromEnd || lines_.empty() ? -1
                                                                       : lines_.back().end;
    const LogReader::Found hit = reader_.FindBefore(text, before, kFindStepBytes);
    if (!hit.found) {
        findFrom_ = hit.searchedFrom;
        // The amount searched is measured from where this step began (the file's size when before
        // is -1) down to searchedFrom. For example, from 200 MB down to 136 MB reports 64 MB.
        if (hit.searchedFrom > 0)
            LabelStatus.SetCaption(FormatText(
                GetLang("logs/notFoundYet", "在这 %s MB 中没有找到“%s”；再点“向前查找”继续往前找。"),
                {Megabytes(std::max(0LL, (before < 0 ? reader_.Size() : before) - hit.searchedFrom)), text}));
        else
            LabelStatus.SetCaption(FormatText(GetLang("logs/notFound", "往前没有找到“%s”。"), {text}));
        // Once the search reaches offset 0 with no match, the next click starts again from the
        // file's end.
        if (hit.searchedFrom == 0)
            findFrom_ = kFromEnd;
        return;
    }
    findFrom_ = hit.searchedFrom;
    // The found line with a few before it, and what follows it up to a page.
    constexpr std::size_t kContext = 5;
    // Focus is the number of context lines, the index where the hit's own line lands, because
    // LinesFrom starts at the hit's offset.
    std::vector<LogLine> shown = reader_.LinesBefore(hit.line.offset, kContext);
    const int focus = static_cast<int>(shown.size());
    std::vector<LogLine> after = reader_.LinesFrom(hit.line.offset, kPageLines - kContext);
    for (LogLine& line : after)
        shown.push_back(std::move(line));
    const long long size = reader_.Size();
    // The view counts as at the end only if the last line fetched reaches the file's current size,
    // so following resumes only then.
    atEnd_ = !shown.empty() && shown.back().end >= size;
    lines_ = std::move(shown);
    // An empty file gives 0 instead of dividing by zero; for example a hit at 50 MB in a 200 MB
    // file shows 25%.
    const int percent = size > 0 ? static_cast<int>(hit.line.offset * 100 / size) : 0;
    LabelStatus.SetCaption(
        FormatText(GetLang("logs/found", "在文件约 %s 处找到“%s”。"), {std::to_string(percent) + "%", text}));
    Show(focus);
}

// Refuses controls that are disabled or hidden, and names that have no handler.
bool TLogViewForm::Click(const std::string& controlName)
{
    const TControlState* control = FindControl(controlName);
    if (!control || !control->OnClick || !control->Enabled() || !control->Visible())
        return false;
    control->OnClick();
    return true;
}

} // namespace qv
