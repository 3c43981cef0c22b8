/*
 * Builds the log view's window from its form. Each control of a supported kind gets a widget at
 * the form's bounds, and clicks, Enter and the timer reach the form through RunHandler. The form
 * reports changes by name to OnChange. For the memo, OnChange redraws the text only when the
 * form's text version moves. For the window, it shows or hides it and starts or stops the polling
 * timer. resizeEvent stretches the memo and labels by how far the window differs from the form's
 * client area.
 */
#include "ui/qt/logwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "app/dispatch.h"
#include "ui/qt/binding.h"

namespace qv::qt {

// The Qt::Window flag makes this a top-level window of its own, although it has a parent.
LogWindow::LogWindow(TLogViewForm& form, QWidget* parent) : QWidget(parent, Qt::Window), form_(form)
{
    setObjectName(Q(form.Name()));
    setWindowIcon(ProgramIcon());
    for (TControlState* c : form.Controls()) {
        QWidget* w = nullptr;
        const std::string name = c->Name();
        switch (c->Kind()) {
        case ControlKind::Label:
            w = new QLabel(this);
            break;
        case ControlKind::Button: {
            auto* button = new QPushButton(this);
            // The name is copied into the lambda because the loop's local ends before any click
            // arrives.
            connect(button, &QPushButton::clicked, this, [this, name] { Run([this, name] { form_.Click(name); }); });
            w = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(this);
            // The form keeps the state: the box shows what the form says after its command ran.
            connect(box, &QCheckBox::clicked, this, [this, name] { Run([this, name] { form_.Click(name); }); });
            w = box;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            // Typed text is stored straight on the control, not run as a command. Enter runs the
            // ButtonFind click instead.
            connect(edit, &QLineEdit::textEdited, this, [c](const QString& text) { c->SetText(S(text)); });
            connect(edit, &QLineEdit::returnPressed, this, [this] { Run([this] { form_.Click("ButtonFind"); }); });
            w = edit;
            break;
        }
        case ControlKind::Memo: {
            // Only the Memo kind sets memo_, which ShowText and VisibleLines read.
            memo_ = new QPlainTextEdit(this);
            memo_->setReadOnly(true);
            memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
            memo_->setTabChangesFocus(true);
            memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            w = memo_;
            break;
        }
        default:
            // Other kinds get no widget, so they have no entry in targets_ and OnChange skips
            // them.
            continue;
        }
        w->setObjectName(Q(name));
        const Bounds& b = c->Place();
        w->setGeometry(b.left, b.top, b.width, b.height);
        targets_[name] = w;
        ApplyControl(*c, w);
    }
    LinkLabelsAndTabOrder(form, targets_);
    resize(form.ClientArea().width, form.ClientArea().height);
    // The minimum is two thirds of the client width and half its height: a 600×400 area gives
    // 400×200.
    setMinimumSize(form.ClientArea().width * 2 / 3, form.ClientArea().height / 2);

    timer_ = new QTimer(this);
    timer_->setInterval(TLogViewForm::kPollMs);
    connect(timer_, &QTimer::timeout, this, [this] { Run([this] { form_.Poll(); }); });
    // The listener is set before the first OnChange, so the window starts in the form's state.
    form_.SetChangeListener([this](const std::string& name) { OnChange(name); });
    OnChange(TForm::WindowChange);
}

LogWindow::~LogWindow()
{
    // Clearing the listener keeps the form from calling into a destroyed window.
    form_.SetChangeListener(nullptr);
}

void LogWindow::Run(const std::function<void()>& handler)
{
    RunHandler(handler);
}

std::pair<int, int> LogWindow::VisibleLines() const
{
    // Points two pixels inside the viewport's top and bottom give the block numbers of the first
    // and last lines shown.
    const QTextCursor top = memo_->cursorForPosition(QPoint(2, 2));
    const QTextCursor bottom = memo_->cursorForPosition(QPoint(2, memo_->viewport()->height() - 2));
    return {top.blockNumber(), bottom.blockNumber()};
}

void LogWindow::ShowText()
{
    // The text is replaced only when the form's version changes, so repeated notices keep the
    // scroll place and selection.
    if (shownVersion_ == form_.TextVersion())
        return;
    shownVersion_ = form_.TextVersion();
    memo_->setPlainText(Q(form_.MemoLog.Text()));
    const int focus = form_.FocusLine();
    // A negative focus line means follow the end of the log.
    if (focus < 0) {
        memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
        memo_->moveCursor(QTextCursor::End);
        return;
    }
    // The line the form named at the top of the box.
    QTextCursor cursor(memo_->document()->findBlockByNumber(focus));
    memo_->setTextCursor(cursor);
    // With NoWrap each block is one line, and this scroll bar counts lines, so the value focus
    // puts that line at the top.
    memo_->verticalScrollBar()->setValue(focus);
}

void LogWindow::OnChange(const std::string& name)
{
    // The timer runs only while the form is visible, so a hidden window asks for no new lines.
    if (name == TForm::WindowChange) {
        setWindowTitle(Q(form_.Caption()));
        if (form_.Visible()) {
            ShowText();
            if (!isVisible())
                show();
            raise();
            activateWindow();
            timer_->start();
        } else {
            timer_->stop();
            if (isVisible())
                hide();
        }
        return;
    }
    if (name == "MemoLog") {
        ShowText();
        return;
    }
    if (auto it = targets_.find(name); it != targets_.end())
        ApplyControl(*form_.FindControl(name), it->second);
}

void LogWindow::closeEvent(QCloseEvent* event)
{
    // The close is always accepted. The form learns of it as a command run through RunHandler.
    Run([this] { form_.Close(); });
    event->accept();
}

void LogWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lines' box keeps its distance to every edge; the status line stays under it.
    const int dw = width() - form_.ClientArea().width;
    const int dh = height() - form_.ClientArea().height;
    for (const char* name : {"MemoLog", "LabelStatus", "LabelFile"}) {
        const Bounds& b = form_.FindControl(name)->Place();
        auto* w = qobject_cast<QWidget*>(targets_[name]);
        if (std::string(name) == "MemoLog")
            w->setGeometry(b.left, b.top, b.width + dw, b.height + dh);
        else if (std::string(name) == "LabelStatus")
            w->setGeometry(b.left, b.top + dh, b.width + dw, b.height);
        else
            w->setGeometry(b.left, b.top, b.width + dw, b.height);
    }
}

} // namespace qv::qt
