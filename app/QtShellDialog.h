#pragma once
// What the shell's small dialogs share: where they are placed, their OK and
// Cancel buttons with texts from the string table, and the strings they
// fall back on when the table has none.

#include <QString>

#include "platform/Text.h"

class QDialog;
class QDialogButtonBox;
class QPushButton;
class QWidget;

namespace qf {

// The string-table text of id, else english.
QString ShellText(unsigned id, const char* english);

// Narrow screens: a dialog shown on a screen (or over an owner) at most this
// wide covers its owner's window, as a handheld's full-screen dialog does.
inline constexpr int kNarrowScreenWidth = 320;

enum class DialogSize {
  Compact,  // the dialog's own size hint
  Large,    // most of the owner's window (texts to read, trees)
};

// Places dialog over owner's window: maximised on a narrow screen; a large
// one over a narrow window on a wide screen takes the window's place;
// otherwise centred over it (an offset that would be negative becomes 0)
// at the given size, never larger than the screen.
void PlaceShellDialog(QDialog& dialog, QWidget* owner, DialogSize size);

// An OK/Cancel box whose buttons accept and reject the dialog, with the
// string table's texts (okText: the OK button's id; "Send" in the network
// dialog). Escape rejects, Enter accepts, as in every QDialog.
QDialogButtonBox* ShellButtons(QDialog& dialog, unsigned okText = 0);
QPushButton* OkButtonOf(QDialogButtonBox* box);
QPushButton* CancelButtonOf(QDialogButtonBox* box);

// Line ends: the device keeps "\r\n", Qt's edits "\n".
QString ToEditText(WStringView deviceText);
WString FromEditText(const QString& editText);

}  // namespace qf
