// Shared pieces of the Qt binding: mirroring one control state onto its widget or action, and text conversion.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "app/controls.h"

namespace qv::qt {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Puts caption, enabled, visible, checked and hint of control on target (a QWidget of the matching kind, a
// QAction, or a QSystemTrayIcon). Edits keep their cursor when the text is already the same.
void ApplyControl(const TControlState& control, QObject* target);

// The form's keyboard links on its widgets (targets by control name): a label's access key moves the focus to the
// control it names, and Tab follows the form's tab order.
void LinkLabelsAndTabOrder(const TForm& form, std::map<std::string, QObject*>& targets);

// The program's icon, drawn in code: the window and the tray icon show the same one.
QIcon ProgramIcon();

} // namespace qv::qt
