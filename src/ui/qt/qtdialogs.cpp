#include "ui/qt/qtdialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "i18n/lang.h"
#include "ui/qt/binding.h"

namespace qv::qt {

namespace {

// A dialog needs the normal pointer even while a flow shows the busy one.
struct NormalCursor {
    NormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~NormalCursor() { QApplication::restoreOverrideCursor(); }
};

// The message boxes' title: the product's name (the application has no display name, see main.cpp).
QString Title()
{
    return QStringLiteral("Quorvel");
}

// The box's buttons carry the texts of the user's language, as everything else the panel shows.
QString Yes()
{
    return Q(GetLang("UI/yes", "是"));
}
QString No()
{
    return Q(GetLang("UI/no", "否"));
}
QString Ok()
{
    return Q(GetLang("ui/confirm", "确定"));
}
QString Cancel()
{
    return Q(GetLang("UI/cancel", "取消"));
}

int Box(QWidget* parent, QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, Title(), Q(text), buttons, parent);
    box.setDefaultButton(defaultButton);
    if (auto* b = box.button(QMessageBox::Ok))
        b->setText(Ok());
    if (auto* b = box.button(QMessageBox::Yes))
        b->setText(Yes());
    if (auto* b = box.button(QMessageBox::No))
        b->setText(No());
    return box.exec();
}

} // namespace

void QtDialogs::ShowMessage(const std::string& text)
{
    NormalCursor normal;
    Box(parent_, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::AskYesNo(const std::string& text)
{
    NormalCursor normal;
    return Box(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtDialogs::InputQuery(const std::string& title, const std::string& prompt, std::string& value)
{
    NormalCursor normal;
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(Q(title));
    dialog.setLabelText(Q(prompt));
    dialog.setTextValue(Q(value));
    dialog.setOkButtonText(Ok());
    dialog.setCancelButtonText(Cancel());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = S(dialog.textValue());
    return true;
}

void QtDialogs::ShowError(const std::string& text)
{
    NormalCursor normal;
    Box(parent_, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace qv::qt
