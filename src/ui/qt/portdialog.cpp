/*
 * Builds a Qt dialog from the default-port form and keeps the two in step. Each control of the
 * form gets a widget of its kind at the control's place, stored in targets_ under the control's
 * name. Edits and check-box changes go straight into the form, while the button and the up-down
 * steps run the form's handlers through RunHandler. The form's change notifications come back to
 * OnChange, which applies the named control again, and the form opens the dialog by calling
 * RunModal. Both callbacks are registered in the constructor and cleared in the destructor.
 */
#include "ui/qt/portdialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dispatch.h"
#include "ui/qt/binding.h"

namespace qv::qt {

namespace {

// The up-down control: its two arrows for the mouse; with the keyboard focus (reached by Tab like the
// Windows control) the Up and Down keys step it, and a focus frame shows where the focus is.
class UpDownBox : public QWidget {
public:
    // step_ receives true for a step up and false for a step down, from both the keys and the
    // arrows.
    UpDownBox(QWidget* parent, std::function<void(bool up)> step) : QWidget(parent), step_(std::move(step))
    {
        // StrongFocus lets both Tab and a click give the box the focus, so the keyboard can step
        // it.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys go to the base class, so Tab and Escape keep their usual effect inside the
        // dialog.
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
            step_(event->key() == Qt::Key_Up);
        else
            QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // Repaints so the focus frame appears now and disappears on focus out.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        // Without the focus the box draws nothing of its own; the arrows are child buttons that
        // paint themselves.
        if (!hasFocus())
            return;
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        // Over the style's focus frame comes a 2-pixel highlight rectangle, inset by one pixel so
        // the whole pen width stays inside the widget.
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    std::function<void(bool)> step_;
};

} // namespace

PortDialog::PortDialog(TConfigPortDialog& form, QWidget* parent) : QDialog(parent), form_(form)
{
    setObjectName(Q(form.Name()));
    // CustomizeWindowHint keeps only the decorations listed: a title bar and a close button, with
    // no minimise or maximise.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The size comes from the form's client area and cannot be changed by the user.
    setFixedSize(form.ClientArea().width, form.ClientArea().height);
    setModal(true);
    move(TConfigPortDialog::DesignLeft, TConfigPortDialog::DesignTop);

    // Controls are taken in the form's order, and each widget is a child of the dialog, which
    // deletes it.
    for (TControlState* c : form.Controls()) {
        QWidget* w = nullptr;
        switch (c->Kind()) {
        case ControlKind::Label:
            w = new QLabel(this);
            break;
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            // What the user types goes to the form as it is: the spinner's range does not limit it.
            connect(edit, &QLineEdit::textEdited, this, [c](const QString& text) { c->SetText(S(text)); });
            w = edit;
            break;
        }
        case ControlKind::UpDown:
            w = MakeUpDown(*c);
            break;
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(this);
            // toggled fires for changes made by code as well as by the user, so the form hears
            // every change of the box.
            connect(box, &QCheckBox::toggled, this, [c](bool on) { c->SetChecked(on); });
            w = box;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(this);
            // As the default button it is pressed by Enter anywhere in the dialog.
            button->setDefault(true);
            connect(button, &QPushButton::clicked, this, [this] { RunHandler([this] { form_.Button1Click(); }); });
            w = button;
            break;
        }
        default:
            // Other kinds get no widget and no entry in targets_, so OnChange ignores their names.
            continue;
        }
        w->setObjectName(Q(c->Name()));
        const Bounds& b = c->Place();
        w->setGeometry(b.left, b.top, b.width, b.height);
        targets_[c->Name()] = w;
        // The widget takes the control's state once here; later changes arrive through OnChange.
        ApplyControl(*c, w);
    }
    // Runs after the loop because it needs every widget in targets_.
    LinkLabelsAndTabOrder(form, targets_);

    setWindowTitle(Q(form.Caption()));
    form_.SetChangeListener([this](const std::string& name) { OnChange(name); });
    form_.SetModalRunner([this] { RunModal(); });
}

PortDialog::~PortDialog()
{
    form_.SetChangeListener(nullptr);
    form_.SetModalRunner(nullptr);
}

QWidget* PortDialog::MakeUpDown(TControlState& upDown)
{
    // The box's Up and Down keys reach the same handler as the arrow clicks.
    auto* box = new UpDownBox(this, [this, &upDown](bool up) { RunHandler([&] { form_.UpDownClick(upDown, up); }); });
    auto* layout = new QVBoxLayout(box);
    // The 2-pixel margins keep the arrows clear of the focus frame, whose pen covers the outer two
    // pixels.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    for (bool up : {true, false}) {
        auto* arrow = new QToolButton(box);
        arrow->setObjectName(Q(upDown.Name() + (up ? "Up" : "Down")));
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        // A held arrow keeps emitting clicked, so each repeat is one more step.
        arrow->setAutoRepeat(true);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        arrow->setFocusPolicy(Qt::NoFocus); // the box takes the focus for both arrows
        arrow->setAccessibleName(up ? "+1" : "-1");
        connect(arrow, &QToolButton::clicked, this,
                [this, &upDown, up] { RunHandler([&] { form_.UpDownClick(upDown, up); }); });
        layout->addWidget(arrow);
    }
    return box;
}

void PortDialog::OnChange(const std::string& name)
{
    // WindowChange carries the caption and the visibility. When the form hides itself while the
    // dialog shows, accept ends exec and RunModal returns.
    if (name == TForm::WindowChange) {
        setWindowTitle(Q(form_.Caption()));
        if (!form_.Visible() && isVisible())
            accept();
        return;
    }
    // Any other name is a control's; names without a widget are skipped.
    auto it = targets_.find(name);
    if (it != targets_.end())
        ApplyControl(*form_.FindControl(name), it->second);
}

void PortDialog::RunModal()
{
    // exec blocks in its own event loop until the dialog is accepted or closed.
    exec();
}

} // namespace qv::qt
