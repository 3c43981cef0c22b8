// The Qt window driven for real under the offscreen platform, with the scripted runner, answered dialogs and
// recording service actions behind it. Writes screenshots of both windows in each language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>

#include "core/settings.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/portdialog.h"
#include "unit/app/formfixture.h"

namespace qv::test {
namespace {

// The application object lives in main() below, so that it is destroyed before the library's own globals.
QApplication& App()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// A program folder with the shipped packs and config.ini and the real settings store behind the window.
struct GuiFixture : FormFixture {
    std::unique_ptr<qt::MainWindow> window;

    explicit GuiFixture(const std::string& language = "zh_cn")
    {
        App();
        namespace fs = std::filesystem;
        fs::copy(QV_SOURCE_DIR "/runner/languages", folder.path + "runner/languages",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        fs::copy_file(QV_SOURCE_DIR "/runner/config.ini", folder.path + "runner/config.ini");
        folder.Write("runner/config.user.json", "{ \"language\" : \"" + language + "\" }");
        sandbox.os.exePath = folder.path + "quorvel-panel";
        loadConfig = [] { LoadConfig(); };
    }

    void Open(int tray = 1)
    {
        window = std::make_unique<qt::MainWindow>(*form, tray);
        ASSERT_TRUE(window->Start());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
        WaitForWorkEnd(); // the start-up's commands
        ASSERT_TRUE(sandbox.dialogs.errors.empty()) << sandbox.dialogs.errors[0];
    }

    // Lets the interface thread run until the long work has ended and its lines are drawn (bounded: a hang
    // fails the test instead of holding it).
    void WaitForWorkEnd()
    {
        EXPECT_TRUE(Until([&] { return !window->Driver().Busy(); })) << "the work did not end";
    }
    // Processes the interface thread's events until done() holds, for at most two minutes.
    static bool Until(const std::function<bool()>& done)
    {
        QDeadlineTimer bound(120000);
        while (!done()) {
            if (bound.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    template <class T> T* Find(const char* name) { return window->findChild<T*>(name); }
    QString Memo() { return Find<QPlainTextEdit>("MemoMessager")->toPlainText(); }
};

TEST(GuiMainWindow, RunShowsStartingThenRunningWithEachLineAtOnce)
{
    GuiFixture f;
    f.Open();
    EXPECT_EQ(f.window->windowTitle(), "Quorvel集成运行环境 1.2.6");
    auto* run = f.Find<QPushButton>("ButtonRun");
    auto* stop = f.Find<QPushButton>("ButtonStop");
    ASSERT_TRUE(run && stop);
    EXPECT_EQ(run->geometry(), QRect(15, 11, 112, 40));
    EXPECT_EQ(f.window->centralWidget()->size(), QSize(550, 314));
    EXPECT_EQ(run->text(), "启动(&R)"); // Alt+R
    EXPECT_FALSE(stop->isEnabled());

    // The service calls run on the worker and wait there until the interface thread has drawn their progress:
    // the window shows each line and the busy cursor while the work is still in the middle, and a timer on the
    // interface thread keeps ticking meanwhile.
    std::vector<QString> captions;
    std::vector<QString> memo;
    bool busy = true;
    std::mutex m;
    std::condition_variable drawn;
    int calls = 0;
    int seen = 0;
    f.duringRestart = [&] {
        std::unique_lock<std::mutex> lock(m);
        ++calls;
        drawn.wait_for(lock, std::chrono::minutes(2), [&] { return seen == calls; });
    };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    f.restartAnswers = {true, true};
    QTest::mouseClick(run, Qt::LeftButton);
    for (int call = 1; call <= 2; ++call) {
        ASSERT_TRUE(GuiFixture::Until([&] {
            std::lock_guard<std::mutex> lock(m);
            return calls == call;
        }));
        const int ticksBefore = ticks;
        ASSERT_TRUE(GuiFixture::Until([&] { return ticks > ticksBefore + 1; })); // the work still waits
        captions.push_back(run->text());
        memo.push_back(f.Memo());
        busy = busy && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        {
            std::lock_guard<std::mutex> lock(m);
            seen = call;
        }
        drawn.notify_all();
    }
    f.WaitForWorkEnd();
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0], "正在启动(&R)");
    EXPECT_TRUE(memo[0].endsWith("正在启动......\nrestart apacheqv")) << memo[0].toStdString();
    EXPECT_TRUE(busy);

    EXPECT_EQ(run->text(), "正在运行(&R)");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(stop->text(), "停止(&T)");
    EXPECT_TRUE(f.Find<QPushButton>("ButtonVisit")->isEnabled());
    // The recorded readiness check ("check") follows the Running line.
    EXPECT_TRUE(f.Memo().endsWith("restart mysqlqv\nQuorvel正在运行，点击“访问”按钮来使用。\ncheck")) << f.Memo().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f.Memo().toStdString(), ReplaceAll(MessagePanelText(), "\r\n", "\n"));
}

TEST(GuiMainWindow, PortDialogTakesTypedPortsAndRefusesOtherText)
{
    GuiFixture f;
    f.Open();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = f.window->findChild<qt::PortDialog*>("ConfigPortDialog");
        ASSERT_TRUE(dialog && dialog->isVisible());
        auto* edit1 = dialog->findChild<QLineEdit*>("Edit1");
        EXPECT_EQ(edit1->text(), "80");
        EXPECT_EQ(dialog->windowTitle(), "配置默认端口");
        dialog->findChild<QToolButton*>("UpDown1Up")->click();
        EXPECT_EQ(edit1->text(), "81");
        edit1->selectAll();
        QTest::keyClicks(edit1, "8080");
        dialog->findChild<QPushButton*>("Button1")->click();
        checked = true;
    });
    f.window->findChild<QAction*>("MenuItem2")->trigger();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(f.window->findChild<qt::PortDialog*>("ConfigPortDialog")->isVisible());
    EXPECT_EQ(UserConfiguration.ApachePort, 8080);
    EXPECT_EQ(ApacheConfig.Port, 8080);
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("8080"), std::string::npos);

    // Not a number: refused with a box that names the field, the dialog stays open; then the title-bar close
    // changes nothing.
    QTimer::singleShot(0, [&] {
        auto* dialog = f.window->findChild<qt::PortDialog*>("ConfigPortDialog");
        auto* edit2 = dialog->findChild<QLineEdit*>("Edit2");
        edit2->selectAll();
        QTest::keyClicks(edit2, "abc");
        dialog->findChild<QPushButton*>("Button1")->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->close();
    });
    f.window->findChild<QAction*>("MenuItem2")->trigger();
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"MySQL 端口必须是1到65535之间的整数。"});
    EXPECT_TRUE(f.sandbox.dialogs.errors.empty());
    EXPECT_EQ(MysqlConfig.Port, 3306);
}

// Keyboard and screen readers: Tab walks the enabled controls in order, each has its name, and a spinner
// reached by Tab steps with the arrow keys.
TEST(GuiMainWindow, TabOrderAndAccessibleNames)
{
    GuiFixture f("en");
    f.Open();
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get(), 30000));
    using Names = std::vector<std::pair<std::string, std::string>>;
    // Tab from a control, count times: the object names and accessible names met.
    auto walk = [](QWidget* from, int count) {
        std::vector<std::pair<std::string, std::string>> met;
        from->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < count; ++i) {
            QWidget* w = QApplication::focusWidget();
            met.emplace_back(w ? w->objectName().toStdString() : "", w ? w->accessibleName().toStdString() : "");
            QTest::keyClick(w, Qt::Key_Tab);
        }
        return met;
    };
    auto* run = f.Find<QPushButton>("ButtonRun");
    auto* official = f.Find<QPushButton>("ButtonQvOffical");
    // Stopped: Visit and Stop are disabled and skipped.
    // A control's accessible name is its caption without the access key's marker.
    const auto plain = [](const QString& drawn) { return WithoutAccessKey(drawn.toStdString()); };
    EXPECT_EQ(walk(run, 4), (Names{{"ButtonRun", plain(run->text())},
                                   {"ButtonQvOffical", plain(official->text())},
                                   {"MemoMessager", "Messages"},
                                   {"ButtonRun", plain(run->text())}}));
    EXPECT_FALSE(run->text().isEmpty());
    EXPECT_TRUE(f.Find<QPlainTextEdit>("MemoMessager")->isReadOnly());

    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = f.window->findChild<qt::PortDialog*>("ConfigPortDialog");
        ASSERT_TRUE(dialog && dialog->isVisible());
        // A tool window counts as active with its parent; the keyboard must go to the dialog itself.
        QApplication::setActiveWindow(dialog);
        ASSERT_EQ(QApplication::activeWindow(), dialog);
        auto* edit1 = dialog->findChild<QLineEdit*>("Edit1");
        auto* label1 = dialog->findChild<QLabel*>("Label1");
        auto* label2 = dialog->findChild<QLabel*>("Label2");
        auto* box = dialog->findChild<QCheckBox*>("CheckBox1");
        auto* ok = dialog->findChild<QPushButton*>("Button1");
        EXPECT_EQ(walk(edit1, 7), (Names{{"Edit1", plain(label1->text())},
                                         {"Edit2", plain(label2->text())},
                                         {"Button1", plain(ok->text())},
                                         {"UpDown1", plain(label1->text())},
                                         {"UpDown2", plain(label2->text())},
                                         {"CheckBox1", plain(box->text())},
                                         {"Edit1", plain(label1->text())}}));
        EXPECT_EQ(label1->text(), "&Apache port");
        // A label's access key moves the focus to its edit box.
        QTest::keyClick(dialog, Qt::Key_M, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QLineEdit*>("Edit2"));
        QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), edit1);
        auto* upDown1 = dialog->findChild<QWidget*>("UpDown1");
        upDown1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(upDown1, Qt::Key_Up);
        EXPECT_EQ(edit1->text(), "81");
        QTest::keyClick(upDown1, Qt::Key_Down);
        EXPECT_EQ(edit1->text(), "80");
        dialog->close();
        checked = true;
    });
    f.window->findChild<QAction*>("MenuItem2")->trigger();
    EXPECT_TRUE(checked);
}

// Run and Stop disable the button that has the focus: the focus ends on the other of the two, never on the
// website's button that Qt would hand it to, so the next key press stops or runs again and opens nothing.
TEST(GuiMainWindow, RunAndStopKeepTheFocusOnTheirPair)
{
    GuiFixture f("en");
    f.Open();
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get(), 30000));
    auto* run = f.Find<QPushButton>("ButtonRun");
    auto* stop = f.Find<QPushButton>("ButtonStop");
    auto* official = f.Find<QPushButton>("ButtonQvOffical");
    auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        f.WaitForWorkEnd();
    };
    run->setFocus(Qt::TabFocusReason);
    f.restartAnswers = {true, true};
    press(Qt::Key_Space);
    ASSERT_EQ(f.Restarts().size(), 2u);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), stop);
    press(Qt::Key_Return); // Enter on the focused Stop: whatever it does, it opens nothing
    EXPECT_TRUE(f.sandbox.os.opened.empty());
    if (stop->isEnabled())
        press(Qt::Key_Space);
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), run);
    EXPECT_TRUE(f.sandbox.os.opened.empty());

    // The focus moved by the user while the work runs stays where the user put it.
    f.restartAnswers = {true, true};
    f.duringRestart = [&] { QMetaObject::invokeMethod(official, [official] { official->setFocus(); }); };
    press(Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), official);
}

TEST(GuiMainWindow, SwitchingToEnglish)
{
    GuiFixture f;
    f.Open();
    auto* en = f.window->findChild<QAction*>("MenuItemEn");
    auto* zhcn = f.window->findChild<QAction*>("MenuItemZhcn");
    EXPECT_TRUE(zhcn->isChecked());
    en->trigger();
    EXPECT_TRUE(en->isChecked());
    EXPECT_FALSE(zhcn->isChecked());
    EXPECT_EQ(f.window->findChild<QAction*>("MenuItemExit")->text(), "E&xit");
    EXPECT_EQ(f.Find<QPushButton>("ButtonRun")->text().toStdString(), "Sta&rt\u00a0");
    EXPECT_EQ(f.window->windowTitle().toStdString(), "Quorvel\u00a0Web Environment 1.2.6");
    EXPECT_EQ(f.sandbox.dialogs.messages, std::vector<std::string>{"Restart the program to apply all language changes."});
    EXPECT_EQ(f.window->findChild<QAction*>("MenuItemBackup")->shortcut(), QKeySequence("Ctrl+B"));
}

// Qt toggles a checkable item before the handler runs; a language change that fails leaves the marks as the
// form has them.
TEST(GuiMainWindow, FailedLanguageChangeKeepsTheCheckMarks)
{
    GuiFixture f;
    f.Open();
    std::filesystem::remove(f.folder.path + "runner/languages/en.ini");
    auto* en = f.window->findChild<QAction*>("MenuItemEn");
    auto* zhcn = f.window->findChild<QAction*>("MenuItemZhcn");
    en->trigger();
    ASSERT_EQ(f.sandbox.dialogs.errors.size(), 1u);
    EXPECT_NE(f.sandbox.dialogs.errors[0].find("en.ini"), std::string::npos) << f.sandbox.dialogs.errors[0];
    EXPECT_FALSE(en->isChecked());
    EXPECT_TRUE(zhcn->isChecked());
    EXPECT_EQ(UserConfiguration.Language, "zh_cn");
    // Choosing the language that is already selected keeps its mark too.
    zhcn->trigger();
    EXPECT_TRUE(zhcn->isChecked());
}

// The message panel follows the window's size on all four sides; the window opens centred on the screen; an item
// of the menu bar marked right-justified stands at the bar's right end.
TEST(GuiMainWindow, LayoutFollowsTheWindow)
{
    GuiFixture f;
    f.form->MenuItemExit.RightJustify = true;
    f.Open();
    const QRect screen = f.window->screen()->availableGeometry();
    const QPoint offset = f.window->frameGeometry().center() - screen.center();
    EXPECT_LE(offset.manhattanLength(), 8) << offset.x() << "," << offset.y(); // rounding and frame margins

    auto* memo = f.Find<QPlainTextEdit>("MemoMessager");
    EXPECT_EQ(memo->geometry(), QRect(10, 64, 530, 241));
    f.window->resize(f.window->width() + 100, f.window->height() + 50);
    QTRY_COMPARE_WITH_TIMEOUT(memo->geometry(), QRect(10, 64, 630, 291), 30000);
    EXPECT_EQ(f.Find<QPushButton>("ButtonRun")->geometry(), QRect(15, 11, 112, 40)); // buttons stay put

    auto* exit = f.window->findChild<QAction*>("MenuItemExit");
    auto* right = qobject_cast<QMenuBar*>(f.window->menuBar()->cornerWidget(Qt::TopRightCorner));
    ASSERT_TRUE(right && exit);
    EXPECT_TRUE(right->actions().contains(exit));
    EXPECT_FALSE(f.window->menuBar()->actions().contains(exit));
    const int exitLeft = right->mapTo(f.window.get(), right->actionGeometry(exit).topLeft()).x();
    EXPECT_GT(exitLeft, f.window->width() / 2);
    EXPECT_GE(right->mapTo(f.window.get(), right->actionGeometry(exit).topRight()).x(), f.window->width() - 8);
}

TEST(GuiMainWindow, MinimiseToTrayAndRestore)
{
    GuiFixture f;
    f.Open(/*tray=*/1);
    auto* tray = f.window->findChild<QSystemTrayIcon*>("TrayIcon1");
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->isVisible());
    f.window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY_WITH_TIMEOUT(tray->isVisible(), 30000);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.form->ShowInTaskBar(), TaskBarPresence::Never);

    emit tray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isVisible(), 30000);
    EXPECT_FALSE(f.window->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(f.form->State(), WindowState::Normal);
    EXPECT_FALSE(tray->isVisible());
}

TEST(GuiMainWindow, CloseBoxInRunningTellsAndEnds)
{
    GuiFixture f;
    f.apacheStatus = f.mysqlStatus = "running";
    f.Open();
    bool ended = false;
    QObject::connect(f.window.get(), &qt::MainWindow::closed, [&] { ended = true; });
    f.window->close();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.sandbox.dialogs.messages.size(), 1u);
    EXPECT_NE(ReadFileText(f.folder.path + "runner/config.user.json").find("LastRunTime"), std::string::npos);
}

// In each language and each run state's captions, every button of the main window is as wide as its caption
// needs (the style's own measure of text and margins): a caption wider than its button would be cut off.
TEST(GuiMainWindow, ButtonCaptionsFitInEveryLanguage)
{
    for (const char* code : {"zh_cn", "zh_tw", "en"}) {
        SCOPED_TRACE(code);
        GuiFixture f(code);
        f.Open();
        const auto check = [&](const char* when) {
            for (QPushButton* button : f.window->centralWidget()->findChildren<QPushButton*>()) {
                EXPECT_LE(button->sizeHint().width(), button->width())
                    << when << ": " << button->objectName().toStdString() << " \"" << button->text().toStdString()
                    << "\"";
            }
        };
        check("stopped");
        f.Find<QPushButton>("ButtonRun")->click();
        f.WaitForWorkEnd();
        check("after Run");
    }
}

// Screenshots of both windows in each language, for people to look at (build folder, screenshots/).
TEST(GuiMainWindow, Screenshots)
{
    QDir().mkpath(QV_BINARY_DIR "/screenshots");
    for (const char* code : {"zh_cn", "zh_tw", "en"}) {
        GuiFixture f(code);
        f.Open();
        f.Find<QPushButton>("ButtonRun")->click(); // a few lines in the panel
        f.WaitForWorkEnd();
        QTest::qWait(50);
        QString dir = QV_BINARY_DIR "/screenshots/";
        EXPECT_TRUE(f.window->grab().save(dir + "main_" + code + ".png"));
        QTimer::singleShot(0, [&] {
            auto* dialog = f.window->findChild<qt::PortDialog*>("ConfigPortDialog");
            QTest::qWait(50);
            EXPECT_TRUE(dialog->grab().save(dir + "portdialog_" + code + ".png"));
            dialog->close();
        });
        f.window->findChild<QAction*>("MenuItem2")->trigger();
    }
}

} // namespace
} // namespace qv::test

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
