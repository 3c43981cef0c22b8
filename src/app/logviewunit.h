// The log view: one log at a time, opened at its end, following the lines written to it, older lines page by page
// and a text found backwards. Never more than kMaxLines lines are held, whatever the size of the file
// (core/logreader.h reads only those). Toolkit-free: a front end draws the controls and calls Poll every kPollMs
// while the window is shown.
#pragma once

#include <string>
#include <vector>

#include "app/controls.h"
#include "core/logreader.h"
#include "services/logfiles.h"

namespace qv {

class TLogViewForm : public TForm {
public:
    TLogViewForm();

    TControlState LabelFile;      // the file and its size
    TControlState ButtonOlder;    // the page of lines before the first shown
    TControlState ButtonEnd;      // back to the end, following again
    TControlState CheckBoxFollow; // new lines are added as they are written
    TControlState LabelFind;
    TControlState EditFind;
    TControlState ButtonFind;  // the text, backwards from the last line shown or the last one found
    TControlState MemoLog;     // the lines, one a line
    TControlState LabelStatus; // what the last command found

    static constexpr std::size_t kPageLines = 100;
    static constexpr std::size_t kMaxLines = 2000;
    // How far back one click of Find searches: a further click goes on from there.
    static constexpr long long kFindStepBytes = 64LL * 1024 * 1024;
    static constexpr int kPollMs = 250;

    // Shows the window with the log's last lines, following it; texts in the current language.
    void Open(LogKind kind);
    // The lines written since the last look, when following at the end (the front end's timer).
    void Poll();
    void ButtonOlderClick();
    void ButtonEndClick();
    void ButtonFindClick();
    void CheckBoxFollowClick();
    // Hidden again; the file is closed.
    void Close();

    LogKind Kind() const { return kind_; }
    const std::string& File() const { return reader_.Path(); }
    const std::vector<LogLine>& Lines() const { return lines_; }
    // The line the front end brings into view after the text changed (its index in Lines()); -1: the last one.
    int FocusLine() const { return focus_; }
    // Counts the changes of the shown text, so that a front end redraws the memo only when it changed.
    int TextVersion() const { return textVersion_; }
    // Runs the command of the named control (tests and front ends); false when it has none.
    bool Click(const std::string& controlName);

    // The log's name in the current language.
    static std::string LogTitle(LogKind kind);

private:
    void ApplyTexts();
    void Show(int focus);
    void SayFile();
    bool AtEnd() const;

    LogKind kind_ = LogKind::ApacheError;
    LogReader reader_{""};
    std::vector<LogLine> lines_;
    bool atEnd_ = true; // the last line shown is the file's last one
    static constexpr long long kFromEnd = -2;
    long long findFrom_ = -1; // where the next Find goes on (-1: from the last line shown; kFromEnd)
    std::string lastFind_;
    int focus_ = -1;
    int textVersion_ = 0;
};

} // namespace qv
