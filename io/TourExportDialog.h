#pragma once
// The "Tour Export" dialog (template 2064): which writers run, the GPX
// version and the "with <speed>-tag" choice, starting from the process's
// export options and applying to them on OK (io/ExportDialogModel.h holds
// the rules). QtExportDialog is what the export command runs.

#include <QDialog>

#include "io/ExportDialogModel.h"

class QAbstractButton;

namespace qf {

class TourExportDialog final : public QDialog {
 public:
  TourExportDialog(const ExportOptions& options, QWidget* parent = nullptr);

  // A control by its id (ExportControl), null when there is none.
  QAbstractButton* Control(int id) const;
  // The controls' checked states now.
  ExportDialogState State() const;
};

// The export command's dialog, installed by the program.
class QtExportDialog final : public ExportDialog {
 public:
  bool Run(ExportOptions& options, Tour* tour, const void* owner) override;
};

}  // namespace qf
