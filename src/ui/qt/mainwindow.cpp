#include "ui/qt/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "app/dispatch.h"
#include "app/formdriver.h"
#include "core/messages.h"
#include "ui/qt/binding.h"
#include "ui/qt/logwindow.h"
#include "ui/qt/portdialog.h"

namespace qv::qt {

MainWindow::MainWindow(TMainForm& form, int trayAvailable)
    : form_(form),
      trayAvailable_(trayAvailable < 0 ? QSystemTrayIcon::isSystemTrayAvailable() : trayAvailable != 0)
{
    setObjectName(Q(form.Name()));
    setWindowIcon(ProgramIcon());
    BuildWidgets();
    BuildMenu();
    portDialog_ = new PortDialog(form.ConfigPortDialog, this);
    logWindow_ = new LogWindow(form.LogView, this);
    ui_ = InterfaceThread{[this](std::function<void()> f) {
                              return QMetaObject::invokeMethod(this, f, Qt::QueuedConnection);
                          },
                          [this](std::function<void()> f) {
                              QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
                          }};
    driver_ = std::make_unique<FormDriver>(form, ui_);
    driver_->OnIdle = [this] {
        SyncWindow();
        // The watch of the services begins once the start-up's commands have named them.
        if (watchServices_ && !poll_)
            poll_ = StatusPoll::ForServices(form_, *driver_, ui_);
    };

    for (TControlState* c : form.Controls())
        if (auto it = targets_.find(c->Name()); it != targets_.end())
            ApplyControl(*c, it->second);
    SyncWindow();

    // Lines already in the panel, then every piece as it is appended.
    AppendPiece(MessagePanelText());
    // Lines and changes made by long work on the worker are drawn here, in the order they were made.
    SetMessageListener([this](const std::string& piece) { driver_->Draw([this, piece] { AppendPiece(piece); }); });
    form_.SetChangeListener([this](const std::string& name) {
        driver_->Draw([this, name] {
            auto lock = form_.Lock();
            OnChange(name);
        });
    });

    // Client area of the form below the menu bar; the window may grow, not shrink below the minimum.
    const Bounds& client = form.ClientArea();
    int menuHeight = menuBar()->sizeHint().height();
    resize(client.width, client.height + menuHeight);
    setMinimumSize(TMainForm::MinWidth, TMainForm::MinHeight + menuHeight);
}

MainWindow::~MainWindow()
{
    poll_.reset();
    driver_.reset();
    SetMessageListener(nullptr);
    form_.SetChangeListener(nullptr);
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

void MainWindow::BuildWidgets()
{
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);
    central->installEventFilter(this);
    for (TControlState* c : form_.Controls()) {
        const Bounds& b = c->Place();
        if (c->Kind() == ControlKind::Button) {
            auto* button = new QPushButton(central);
            button->setObjectName(Q(c->Name()));
            button->setGeometry(b.left, b.top, b.width, b.height);
            std::string name = c->Name();
            connect(button, &QPushButton::clicked, this, [this, name] { ChooseControl(name); });
            targets_[name] = button;
        } else if (c->Kind() == ControlKind::Memo) {
            memo_ = new QPlainTextEdit(central);
            memo_->setObjectName(Q(c->Name()));
            memo_->setReadOnly(true);
            // Read-only, yet reachable and readable by keyboard (and so by a screen reader's cursor).
            memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            memo_->setFocusPolicy(Qt::StrongFocus);
            memo_->setTabChangesFocus(true);
            memo_->setAccessibleName(Q(c->AccessibleName()));
            targets_[c->Name()] = memo_;
            memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo_->setGeometry(b.left, b.top, b.width, b.height);
            QFont font = memo_->font();
            font.setPixelSize(15);
            memo_->setFont(font);
        } else if (c->Kind() == ControlKind::TrayIcon) {
            tray_ = new QSystemTrayIcon(ProgramIcon(), this);
            tray_->setObjectName(Q(c->Name()));
            connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Run([this] { form_.TrayIcon1Click(); });
            });
            targets_[c->Name()] = tray_;
        }
    }
    LinkLabelsAndTabOrder(form_, targets_);
}

void MainWindow::BuildMenu()
{
    std::map<std::string, QMenu*> menus;
    // An item of the menu bar marked right-justified goes to the bar's right end, and so do the bar's items
    // after it (as the Windows menu bar places them): they live in a second bar in the right corner. The flag
    // has no place to act on an item inside a menu.
    QMenuBar* rightBar = nullptr;
    for (TControlState* c : form_.Controls()) {
        if (c->Kind() != ControlKind::MenuItem)
            continue;
        bool isSubmenu = false;
        for (TControlState* other : form_.Controls())
            if (other->Kind() == ControlKind::MenuItem && other->Parent == c->Name())
                isSubmenu = true;
        QMenu* parent = c->Parent.empty() ? nullptr : menus[c->Parent];
        if (!parent && c->RightJustify && !rightBar) {
            rightBar = new QMenuBar(menuBar());
            rightBar->setObjectName("RightMenuBar");
            menuBar()->setCornerWidget(rightBar, Qt::TopRightCorner);
        }
        QMenuBar* bar = rightBar ? rightBar : menuBar();
        QAction* action = nullptr;
        if (isSubmenu) {
            QMenu* menu = parent ? parent->addMenu(Q(c->DrawnCaption())) : bar->addMenu(Q(c->DrawnCaption()));
            menu->setObjectName(Q(c->Name()) + "Menu");
            menus[c->Name()] = menu;
            action = menu->menuAction();
        } else if (c->IsSeparator()) {
            action = parent ? parent->addSeparator() : bar->addSeparator();
        } else {
            action = parent ? parent->addAction(Q(c->DrawnCaption())) : bar->addAction(Q(c->DrawnCaption()));
            std::string name = c->Name();
            connect(action, &QAction::triggered, this, [this, name, action] {
                ChooseControl(name);
                // Qt has already toggled a checkable item; the form decides its mark (a language change that
                // failed leaves the marks as they were).
                if (action->isCheckable()) {
                    auto lock = form_.Lock();
                    ApplyControl(*form_.FindControl(name), action);
                }
            });
        }
        action->setObjectName(Q(c->Name()));
        if (!c->Shortcut.empty()) {
            action->setShortcut(QKeySequence(Q(c->Shortcut)));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        if (!c->LanguageCode.empty() || c->Checkable)
            action->setCheckable(true);
        targets_[c->Name()] = action;
    }
    // A shortcut of an item in a submenu must work with the menu closed: the actions live on the window too.
    for (auto& [name, target] : targets_)
        if (auto* action = qobject_cast<QAction*>(target); action && !action->shortcut().isEmpty())
            addAction(action);
}

void MainWindow::WatchServices()
{
    watchServices_ = true;
}

bool MainWindow::Start()
{
    return driver_->StartUp([this] {
        // Centred on the screen at its first showing.
        if (QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        form_.ShowAtStart(); // shows the window (or hides it in the tray); the first showing applies the language
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A control anchored to all four edges of the client area grows and shrinks with the window and keeps its
    // distance to each edge.
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        const Bounds& client = form_.ClientArea();
        const QSize size = centralWidget()->size();
        for (const TControlState* c : form_.Controls()) {
            auto target = targets_.find(c->Name());
            QWidget* widget = target == targets_.end() ? nullptr : qobject_cast<QWidget*>(target->second);
            if (c->Anchors != Anchor::AllEdges || !widget)
                continue;
            const Bounds& b = c->Place();
            const int right = client.width - (b.left + b.width);
            const int bottom = client.height - (b.top + b.height);
            widget->setGeometry(b.left, b.top, std::max(0, size.width() - b.left - right),
                                std::max(0, size.height() - b.top - bottom));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::Run(const std::function<void()>& handler)
{
    ++handlerDepth_;
    driver_->Handle(handler);
    --handlerDepth_;
    SyncWindow();
}

void MainWindow::ChooseControl(const std::string& name)
{
    ++handlerDepth_;
    driver_->Choose(name);
    --handlerDepth_;
    SyncWindow();
}

void MainWindow::ShowNewBalloon()
{
    const TMainForm::TrayBalloon balloon = form_.Balloon();
    if (balloon.serial == balloonShown_)
        return;
    balloonShown_ = balloon.serial;
    // A balloon needs the icon in the notification area; a window shown on the desktop has the panel's line and
    // asks the taskbar for attention.
    if (tray_ && tray_->isVisible())
        tray_->showMessage(Q(balloon.title), Q(balloon.text),
                           balloon.warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    else
        QApplication::alert(this);
}

void MainWindow::OnChange(const std::string& name)
{
    if (name == TForm::WindowChange) {
        SyncWindow();
        return;
    }
    auto it = targets_.find(name);
    if (it == targets_.end())
        return;
    const TControlState& c = *form_.FindControl(name);
    auto* button = c.Kind() == ControlKind::Button ? qobject_cast<QPushButton*>(it->second) : nullptr;
    // A button that goes disabled while it has the keyboard focus hands it on (Qt passes it to the next in the tab
    // order, the website's button after Run): Run and Stop park it on the message panel instead, where Enter and
    // Space press nothing, and the first of them enabled again takes it back.
    if (button && !c.Enabled() && focusWidget() == button) {
        focusParked_ = c.KeepsFocus && memo_;
        if (focusParked_)
            memo_->setFocus(Qt::OtherFocusReason);
    }
    ApplyControl(c, it->second);
    if (button && c.KeepsFocus && focusParked_ && c.Enabled() && c.Visible()) {
        focusParked_ = false;
        if (focusWidget() == memo_) // unless the user has moved it meanwhile
            button->setFocus(Qt::OtherFocusReason);
    }
    if (name == form_.TrayIcon1.Name())
        ShowNewBalloon();
    // While a long handler runs no events are processed: paint the change now so that the user sees it.
    if (handlerDepth_ > 0 && isVisible()) {
        if (auto* widget = qobject_cast<QWidget*>(it->second))
            widget->repaint();
        else if (qobject_cast<QAction*>(it->second) && menuBar())
            menuBar()->repaint();
    }
}

void MainWindow::SyncWindow()
{
    auto lock = form_.Lock();
    setWindowTitle(Q(form_.Caption()));

    bool busy = form_.Cursor() == CursorShape::Busy;
    if (busy != busyCursor_) {
        busyCursor_ = busy;
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

    switch (form_.Presents(trayAvailable_)) {
    case Presentation::Closed:
        hide();
        if (!closedSignalled_) {
            closedSignalled_ = true;
            emit closed();
        }
        return;
    case Presentation::Hidden:
    case Presentation::InTray:
        hide();
        return;
    case Presentation::Minimized:
        SetWindowStateTo(Qt::WindowMinimized);
        break;
    case Presentation::Maximized:
        SetWindowStateTo(Qt::WindowMaximized);
        break;
    case Presentation::Normal:
        SetWindowStateTo(Qt::WindowNoState);
        break;
    }
    if (!isVisible())
        show();
    if (broughtToFront_ != form_.BringToFrontCount()) {
        broughtToFront_ = form_.BringToFrontCount();
        raise();
        activateWindow();
    }
}

void MainWindow::SetWindowStateTo(Qt::WindowState state)
{
    Qt::WindowStates wanted = (windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | state;
    if (windowState() != wanted)
        setWindowState(wanted);
}

void MainWindow::AppendPiece(const std::string& piece)
{
    if (!memo_ || piece.empty())
        return;
    // Only the new piece is inserted at the end of the document: the cost does not grow with the panel.
    QTextCursor cursor(memo_->document());
    cursor.movePosition(QTextCursor::End);
    lineBreaker_.Split(
        piece, [&](const std::string& run) { cursor.insertText(Q(run)); }, [&] { cursor.insertBlock(); });
    memo_->setTextCursor(cursor);
    memo_->ensureCursorVisible();
    if (handlerDepth_ > 0 && memo_->isVisible())
        memo_->viewport()->repaint();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (form_.Closed()) {
        event->accept();
        return;
    }
    event->ignore();
    driver_->RequestClose();
    SyncWindow();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    Qt::WindowStates s = windowState();
    WindowState state = (s & Qt::WindowMinimized)   ? WindowState::Minimized
                        : (s & Qt::WindowMaximized) ? WindowState::Maximized
                                                    : WindowState::Normal;
    // Every reported change runs the handler, also the restore that TrayIcon1Click itself asked for.
    form_.SetState(state);
    Run([this] { form_.FormWindowStateChange(); });
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Run([this] { form_.FormShow(); });
}

} // namespace qv::qt
