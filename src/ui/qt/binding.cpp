/*
 * Mirrors the form model onto Qt objects. ApplyControl copies one control's state onto the QObject
 * that stands for it. LinkLabelsAndTabOrder wires label buddies and the Tab chain once a form's
 * targets exist. ProgramIcon paints the icon shared by the windows. Targets are found by control
 * name in the caller's map.
 */
#include "ui/qt/binding.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace qv::qt {

// Call only after the map holds every control's widget, since each link is made by looking names
// up in it.
void LinkLabelsAndTabOrder(const TForm& form, std::map<std::string, QObject*>& targets)
{
    for (TControlState* c : form.Controls())
        if (!c->LabelName.empty())
            if (auto* label = qobject_cast<QLabel*>(targets[c->LabelName]))
                label->setBuddy(qobject_cast<QWidget*>(targets[c->Name()]));
    const std::vector<std::string>& order = form.TabOrder();
    // The bound i + 1 < size makes an empty or one-name order do nothing, and it links each widget
    // to the next: A,B,C gives A→B, then B→C.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(qobject_cast<QWidget*>(targets[order[i]]), qobject_cast<QWidget*>(targets[order[i + 1]]));
}

void ApplyControl(const TControlState& c, QObject* target)
{
    // Actions and tray icons are not widgets, so they are handled first and return early. A
    // separator keeps no text.
    if (auto* action = qobject_cast<QAction*>(target)) {
        if (!c.IsSeparator())
            action->setText(Q(c.DrawnCaption()));
        action->setEnabled(c.Enabled());
        action->setVisible(c.Visible());
        action->setChecked(c.Checked());
        return;
    }
    if (auto* tray = qobject_cast<QSystemTrayIcon*>(target)) {
        tray->setToolTip(Q(c.Hint()));
        tray->setVisible(c.Visible());
        return;
    }
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->text() != Q(c.Text()))
            edit->setText(Q(c.Text()));
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        check->setText(Q(c.DrawnCaption()));
        check->setChecked(c.Checked());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (c.Kind() == ControlKind::Button)
            button->setText(Q(c.DrawnCaption()));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(Q(c.DrawnCaption()));
    }
    widget->setAccessibleName(Q(c.AccessibleName()));
    widget->setEnabled(c.Enabled());
    widget->setVisible(c.Visible());
}

QIcon ProgramIcon()
{
    // A transparent 32×32 pixmap holds a 30×30 rounded square, inset by one pixel, with a bold
    // 22-pixel letter centred on it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x6f, 0xb5));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(22);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, "Q");
    p.end();
    return QIcon(pixmap);
}

} // namespace qv::qt
