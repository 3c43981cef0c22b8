// The panel's entry: the Qt application, the main window bound to the main form, the event loop.
#include <string>
#include <vector>

#include <QApplication>

#include "app/mainformunit.h"
#include "core/dialogs.h"
#include "ui/qt/mainwindow.h"
#include "ui/qt/qtdialogs.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // No display name: the platform would append it to every window title, which already names the product.
    app.setApplicationName("quorvel-panel");
    // The window may hide in the notification area; only the form's close ends the program.
    app.setQuitOnLastWindowClosed(false);

    QWidget* dialogParent = nullptr;
    qv::qt::QtDialogs dialogs(dialogParent);
    qv::SetDialogs(&dialogs);

    int status = 0;
    {
        qv::TMainForm form;
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        form.SetStartOptions(qv::TMainForm::ParseStartArguments(arguments));
        qv::qt::MainWindow window(form);
        dialogParent = &window;
        QObject::connect(&window, &qv::qt::MainWindow::closed, &app, &QApplication::quit, Qt::QueuedConnection);
        window.WatchServices();
        if (window.Start())
            status = app.exec();
        dialogParent = nullptr;
    }
    qv::SetDialogs(nullptr);
    return status;
}
