/*
 * Collects one visit from the controls and appends it to the field notes the caller passed in,
 * which are held by reference and must outlive the dialog. UpdateOk checks code and time at every
 * change and enables OK accordingly; accept relies on that state, builds the visit with
 * CurrentVisit and closes only after a successful write.
 */
#include "pois/VisitDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/QtDialogTexts.h"

namespace qf {

namespace {

// The order must match the button labels in the constructor, and also the enum's numeric values,
// because TypeButton indexes the same buttons by the cast value.
constexpr VisitType kTypes[] = {VisitType::Found, VisitType::DidNotFind, VisitType::Note,
                                VisitType::NeedsMaintenance};

bool UsableCode(const WString& code) {
  return !code.empty() && code.find_first_of(u",\"\r\n\t ") == WString::npos;
}

}  // namespace

VisitDialog::VisitDialog(QWidget* parent, WStringView code, WStringView name, std::int64_t nowUtc, FieldNotes& notes)
    : QDialog(parent), notes_(notes) {
  setObjectName(QStringLiteral("VisitDialog"));
  setWindowTitle(DialogText(kStrLogVisit, u"Log visit"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);

  auto* title = new QLabel(ToQ(name), this);
  title->setObjectName(QStringLiteral("CacheName"));
  title->setWordWrap(true);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  auto* grid = new QGridLayout();
  grid->setSpacing(3);
  grid->addWidget(new QLabel(DialogText(kStrVisitCode, u"Code:"), this), 0, 0);
  codeEdit_ = new QLineEdit(ToQ(code), this);
  codeEdit_->setObjectName(QStringLiteral("Code"));
  codeEdit_->setMaxLength(31);
  grid->addWidget(codeEdit_, 0, 1);
  grid->addWidget(new QLabel(DialogText(kStrVisitTime, u"Time (UTC):"), this), 1, 0);
  timeEdit_ = new QLineEdit(QString::fromStdString(FormatVisitTime(nowUtc)), this);
  timeEdit_->setObjectName(QStringLiteral("Time"));
  grid->addWidget(timeEdit_, 1, 1);
  layout->addLayout(grid);

  static constexpr std::pair<unsigned, const char16_t*> kLabels[] = {{kStrFoundIt, u"Found it"},
                                                                     {kStrDidNotFind, u"Didn't find it"},
                                                                     {kStrWriteNote, u"Write note"},
                                                                     {kStrNeedsMaintenance, u"Needs maintenance"}};
  for (std::size_t i = 0; i < types_.size(); ++i) {
    types_[i] = new QRadioButton(DialogText(kLabels[i].first, kLabels[i].second), this);
    types_[i]->setObjectName(QStringLiteral("Type%1").arg(i));
    layout->addWidget(types_[i]);
  }
  // Radio buttons with one parent exclude each other, so from here on one is checked and
  // CurrentVisit finds a type.
  types_[0]->setChecked(true);

  layout->addWidget(new QLabel(DialogText(kStrVisitText, u"Text:"), this));
  textEdit_ = new QPlainTextEdit(this);
  textEdit_->setObjectName(QStringLiteral("Text"));
  textEdit_->setTabChangesFocus(true);
  layout->addWidget(textEdit_, 1);

  QDialogButtonBox* buttons = ShellButtons(*this);
  okButton_ = OkButtonOf(buttons);
  cancelButton_ = CancelButtonOf(buttons);
  layout->addWidget(buttons);

  connect(codeEdit_, &QLineEdit::textChanged, this, &VisitDialog::UpdateOk);
  connect(timeEdit_, &QLineEdit::textChanged, this, &VisitDialog::UpdateOk);
  connect(textEdit_, &QPlainTextEdit::textChanged, this, [this] {
    // A short text: what is typed beyond the limit is cut.
    const QString text = textEdit_->toPlainText();
    if (text.size() > kMaxTextChars) {
      // Cuts the end of the whole text, even when the excess was typed in the middle. setPlainText
      // emits textChanged again, but that nested call sees exactly 500 characters and stops. It
      // also resets the cursor, hence the move to the end.
      textEdit_->setPlainText(text.left(kMaxTextChars));
      textEdit_->moveCursor(QTextCursor::End);
    }
  });
  // The fields were filled before the signals were connected, so the first check has to be made by
  // hand.
  UpdateOk();
  if (UsableCode(FromQ(codeEdit_->text())))
    textEdit_->setFocus();
  else
    codeEdit_->setFocus();
}

Visit VisitDialog::CurrentVisit() const {
  Visit v;
  v.code = FromQ(codeEdit_->text().trimmed());
  // A time that does not parse becomes 0 here; accept does not store such a visit, since OK is
  // disabled then.
  v.utcSeconds = ParseVisitTime(timeEdit_->text().trimmed().toStdString()).value_or(0);
  for (std::size_t i = 0; i < types_.size(); ++i)
    if (types_[i]->isChecked()) v.type = kTypes[i];
  v.text = FromQ(textEdit_->toPlainText());
  return v;
}

void VisitDialog::UpdateOk() {
  const bool timeOk = ParseVisitTime(timeEdit_->text().trimmed().toStdString()).has_value();
  okButton_->setEnabled(UsableCode(FromQ(codeEdit_->text().trimmed())) && timeOk);
}

void VisitDialog::accept() {
  // accept is a public method and can be called without a click on the button, so the state is
  // checked here as well.
  if (!okButton_->isEnabled()) return;
  // The write comes before QDialog::accept: on failure the message is shown and the return leaves
  // the dialog open with the entries intact for another try.
  if (!notes_.Append(CurrentVisit())) {
    MessageBoxRequest box;
    const WString format = LoadString(40209);
    box.text = FormatText(format.empty() ? WStringView(u"Error while writing file %s!") : WStringView(format),
                          {notes_.Path()});
    box.caption = FromQ(windowTitle());
    box.icon = MessageIcon::Error;
    ShowMessage(box);
    return;
  }
  QDialog::accept();
}

bool RunVisitDialog(QWidget* owner, WStringView code, WStringView name, std::int64_t nowUtc, FieldNotes& notes) {
  VisitDialog dialog(owner, code, name, nowUtc, notes);
  // The whole window on a handheld, a compact dialog on a desktop.
  PlaceShellDialog(dialog, owner, DialogSize::Compact);
  // Accepted is reached only through VisitDialog::accept after Append succeeded, so a cancel or a
  // failed write followed by a cancel gives false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qf
