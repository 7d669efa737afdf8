/*
 * Builds the shared manager menus from callbacks: the bar's "&File" and "&Edit" menus and Grid's
 * popup, where the Edit, Insert and Delete entries run the same functions; "&Exit" rejects Form.
 */
#include "cfgprog/manager_menus.h"

#include <QDialog>
#include <QMenu>
#include <QMenuBar>

namespace {

void AddEditItems(QMenu* Menu, const char* EditCaption, const TManagerActions& Actions) {
  Menu->addAction(EditCaption, Actions.Edit);
  Menu->addAction("&Insert", Actions.Insert);
  Menu->addAction("&Delete", Actions.Delete);
}

}  // namespace

QMenuBar* AddManagerMenus(QDialog* Form, QWidget* Grid, const TManagerActions& Actions) {
  auto* bar = new QMenuBar(Form);
  QMenu* file = bar->addMenu("&File");
  file->addAction("&Save", Actions.Save);
  file->addAction("&Exit", Form, &QDialog::reject);
  AddEditItems(bar->addMenu("&Edit"), "Edit", Actions);
  auto* popup = new QMenu(Grid);
  AddEditItems(popup, "&Edit", Actions);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The popup is the context object, so the connection ends when the popup is destroyed.
  QObject::connect(Grid, &QWidget::customContextMenuRequested, popup,
                   [popup, Grid](const QPoint& At) { popup->popup(Grid->mapToGlobal(At)); });
  return bar;
}
