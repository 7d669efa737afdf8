// The menus the manager forms share: "&File" with "&Save" and "&Exit",
// "&Edit" with "Edit", "&Insert" and "&Delete", and the same three entries
// as the grid's popup menu.
#pragma once

#include <functional>

class QDialog;
class QMenuBar;
class QWidget;

struct TManagerActions {
  std::function<void()> Save, Edit, Insert, Delete;
};

// The menu bar of Form (its "Sort" menu, when any, added by the caller) and
// the popup menu of Grid.
QMenuBar* AddManagerMenus(QDialog* Form, QWidget* Grid, const TManagerActions& Actions);
