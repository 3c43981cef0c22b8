// The Qt window of the log view: the form's controls at their places (the lines' box growing with the window),
// redrawn from the form's change notification, and a timer that asks the form for new lines while it is shown.
// Its commands read only the log view's own state, so they run at once on the interface thread, also while the
// main window's work runs on the worker.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "app/logviewunit.h"

class QPlainTextEdit;
class QTimer;

namespace qv::qt {

class LogWindow : public QWidget {
    Q_OBJECT
public:
    LogWindow(TLogViewForm& form, QWidget* parent);
    ~LogWindow() override;

    QPlainTextEdit* Memo() { return memo_; }
    // The first and last lines the memo shows now (for tests: what the user sees).
    std::pair<int, int> VisibleLines() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnChange(const std::string& name);
    void ShowText();
    void Run(const std::function<void()>& handler);

    TLogViewForm& form_;
    std::map<std::string, QObject*> targets_;
    QPlainTextEdit* memo_ = nullptr;
    QTimer* timer_ = nullptr;
    int shownVersion_ = -1;
};

} // namespace qv::qt
