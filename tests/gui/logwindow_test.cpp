// The log window under the offscreen platform: opened from the Logs menu at the end of a long log, following the
// lines written to it, finding a text backwards and paging back, as the user sees it in the lines' box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <filesystem>
#include <fstream>

#include "core/settings.h"
#include "ui/qt/logwindow.h"
#include "ui/qt/mainwindow.h"
#include "unit/app/formfixture.h"

namespace qv::test {
namespace {

bool Until(const std::function<bool()>& done)
{
    QDeadlineTimer bound(60000);
    while (!done()) {
        if (bound.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct LogWindowFixture : FormFixture {
    std::unique_ptr<qt::MainWindow> window;

    LogWindowFixture()
    {
        namespace fs = std::filesystem;
        fs::copy(QV_SOURCE_DIR "/runner/languages", folder.path + "runner/languages",
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        fs::copy_file(QV_SOURCE_DIR "/runner/config.ini", folder.path + "runner/config.ini");
        folder.Write("runner/config.user.json", "{ \"language\" : \"en\" }");
        sandbox.os.exePath = folder.path + "quorvel-panel";
        loadConfig = [] { LoadConfig(); };
        window = std::make_unique<qt::MainWindow>(*form, 1);
        EXPECT_TRUE(window->Start());
        EXPECT_TRUE(Until([&] { return !window->Driver().Busy(); }));
    }
    ~LogWindowFixture() { window.reset(); }

    qt::LogWindow& Logs() { return window->LogViewWindow(); }
    std::string Line(int block) const
    {
        return window->LogViewWindow().Memo()->document()->findBlockByNumber(block).text().toStdString();
    }
    int LastBlock() { return Logs().Memo()->document()->blockCount() - 1; }
};

TEST(LogWindow, OpensAtTheEndFollowsFindsAndPagesBack)
{
    LogWindowFixture f;
    const std::string log = f.folder.path + "apache/logs/error.log";
    std::string text;
    for (int i = 1; i <= 5000; ++i)
        text += (i == 1234 ? "[core:error] AH00037: Symbolic link not allowed" : "line " + std::to_string(i)) + "\n";
    f.folder.Write("apache/logs/error.log", text);
    f.window->findChild<QAction*>("MenuItemLogApacheError")->trigger();
    ASSERT_TRUE(Until([&] { return f.Logs().isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Logs(), 30000));
    EXPECT_EQ(f.Logs().windowTitle().toStdString(), "Log: Apache Error Log");
    // The end is what the box shows.
    EXPECT_EQ(f.Line(f.LastBlock()), "line 5000");
    EXPECT_EQ(f.Logs().VisibleLines().second, f.LastBlock());

    // A line written to the log appears at the bottom, by the window's own timer.
    {
        std::ofstream out(FsPath(log), std::ios::binary | std::ios::app);
        out << "written while shown\n";
    }
    ASSERT_TRUE(Until([&] { return f.Line(f.LastBlock()) == "written while shown"; }));
    EXPECT_EQ(f.Logs().VisibleLines().second, f.LastBlock());

    // Find: typed and Enter; the line found is the box's top line.
    auto* edit = f.Logs().findChild<QLineEdit*>("EditFind");
    QTest::keyClicks(edit, "ah00037");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return f.Line(f.Logs().VisibleLines().first).find("AH00037") != std::string::npos; }));
    EXPECT_FALSE(f.Logs().findChild<QLabel*>("LabelStatus")->text().isEmpty());

    // Older lines: a page before the first shown, the box at the first of them.
    const std::string first = f.Line(0);
    QTest::mouseClick(f.Logs().findChild<QPushButton*>("ButtonOlder"), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return f.Line(0) != first; }));
    EXPECT_EQ(f.Line(static_cast<int>(TLogViewForm::kPageLines)), first);
    EXPECT_EQ(f.Logs().VisibleLines().first, 0);

    // Closed: the form is hidden, and so is the window.
    f.Logs().close();
    EXPECT_FALSE(f.form->LogView.Visible());
}

} // namespace
} // namespace qv::test
