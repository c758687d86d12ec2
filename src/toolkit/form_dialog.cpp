// Form dialogs: labelled text fields, choices and check boxes over OK and Cancel, answerable by a
// hook instead of the user.
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolkit/toolkit.h"
#include "toolkit_qt.h"
#include "toolkit_state.h"

using namespace tkstate;

namespace {

// Builds one string per field, in field order: a text field's text as typed, a choice's shown
// text, and "1" or "0" for a check box. It relies on editors[i] being the widget built for
// fields[i].
std::vector<std::string> formValues(const std::vector<TkFormField>& fields,
                                    const std::vector<QWidget*>& editors) {
  std::vector<std::string> values;
  for (size_t i = 0; i < fields.size(); ++i) {
    switch (fields[i].kind) {
      case TkFieldKind::Text:
        values.push_back(static_cast<QLineEdit*>(editors[i])->text().toStdString());
        break;
      case TkFieldKind::Choice:
        values.push_back(static_cast<QComboBox*>(editors[i])->currentText().toStdString());
        break;
      case TkFieldKind::Check:
        values.push_back(static_cast<QCheckBox*>(editors[i])->isChecked() ? "1" : "0");
        break;
    }
  }
  return values;
}

}  // namespace

std::optional<TkFormAnswer> tkFormDialog(const TkFormRequest& request) {
  State& s = state();
  // A set hook answers in place of the user, and no dialog is built at all.
  if (s.formHook) return s.formHook(request);
  // Without a QApplication no widgets can exist, so the request ends as if it had been cancelled.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;

  QDialog dialog(s.window);
  dialog.setWindowTitle(literal(request.title));
  auto* layout = new QVBoxLayout(&dialog);
  if (!request.text.empty()) {
    auto* intro = new QLabel(tkqt::toQString(request.text));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
  }
  auto* form = new QFormLayout;
  layout->addLayout(form);
  std::vector<QWidget*> editors;
  for (const TkFormField& field : request.fields) {
    QWidget* editor = nullptr;
    switch (field.kind) {
      case TkFieldKind::Text: {
        auto* line = new QLineEdit(tkqt::toQString(field.value));
        editor = line;
        form->addRow(literal(field.label), line);
        break;
      }
      case TkFieldKind::Choice: {
        auto* combo = new QComboBox;
        for (const std::string& item : field.items) combo->addItem(tkqt::toQString(item));
        combo->setCurrentText(tkqt::toQString(field.value));
        editor = combo;
        form->addRow(literal(field.label), combo);
        break;
      }
      case TkFieldKind::Check: {
        auto* check = new QCheckBox(literal(field.label));
        // Only the exact value "1" ticks the box, the same value formValues gives back, so a
        // check's value survives a round trip.
        check->setChecked(field.value == "1");
        editor = check;
        form->addRow(check);
        break;
      }
    }
    if (!field.tip.empty()) editor->setToolTip(tkqt::toQString(field.tip));
    // Editors are kept in the order of request.fields, which is the order formValues reads them
    // in.
    editors.push_back(editor);
  }
  // Why OK did not accept the values, in red under the fields.
  auto* problem = new QLabel;
  problem->setTextFormat(Qt::PlainText);
  problem->setWordWrap(true);
  problem->setStyleSheet(QStringLiteral("color: #b00020"));
  problem->hide();
  layout->addWidget(problem);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Tells the extra action button apart from OK, since both close the dialog as accepted.
  bool action = false;
  if (!request.action.empty()) {
    QPushButton* button = buttons->addButton(literal(request.action), QDialogButtonBox::ResetRole);
    QObject::connect(button, &QPushButton::clicked, &dialog, [&] {
      action = true;
      dialog.accept();
    });
  }
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // OK passes the current values to request.check. A non-empty reply keeps the dialog open and
  // shows that reply in the red label. An empty reply, or no check at all, accepts the dialog.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    std::string why = request.check ? request.check(formValues(request.fields, editors)) : "";
    if (why.empty()) {
      dialog.accept();
      return;
    }
    problem->setText(tkqt::toQString(why));
    problem->show();
  });
  dialog.setMinimumWidth(360);
  // Cancel, or closing the window, answers nothing.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The action answer carries no values. The OK answer reads the editors after exec returns, while
  // the dialog and its widgets still live on the stack.
  if (action) return TkFormAnswer{true, {}};
  return TkFormAnswer{false, formValues(request.fields, editors)};
}

// Once a hook is set, every later form is answered by it. Setting an empty function brings back
// the real dialogs.
void tkSetFormHook(std::function<std::optional<TkFormAnswer>(const TkFormRequest&)> hook) {
  state().formHook = std::move(hook);
}
