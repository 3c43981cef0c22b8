#include "ui/qt/qtdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

#include "ui/qt/binding.h"

namespace qv::qt {

namespace {

// A dialog needs the normal pointer even while a flow shows the busy one.
struct NormalCursor {
    NormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~NormalCursor() { QApplication::restoreOverrideCursor(); }
};

QString Title() { return QApplication::applicationDisplayName(); }

} // namespace

void QtDialogs::ShowMessage(const std::string& text)
{
    NormalCursor normal;
    QMessageBox::information(parent_, Title(), Q(text), QMessageBox::Ok);
}

bool QtDialogs::AskYesNo(const std::string& text)
{
    NormalCursor normal;
    return QMessageBox::question(parent_, Title(), Q(text), QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtDialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value)
{
    NormalCursor normal;
    bool ok = false;
    QString text = QInputDialog::getText(parent_, Q(title), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    if (ok)
        value = S(text);
    return ok;
}

void QtDialogs::ShowError(const std::string& text)
{
    NormalCursor normal;
    QMessageBox::critical(parent_, Title(), Q(text), QMessageBox::Ok);
}

} // namespace qv::qt
