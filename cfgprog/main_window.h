// The main window of the configuration program: its menus and log, on the
// tosser object in configuration mode that every form edits.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "support/file_helpers.h"

class QMenu;
class TTossBase;
class Tlinkeditor;
class Tcfgchooselinkform;
class TAreaeditor;
class Tcfgchooseareaform;
class TGroupEditor;
class Tcfgchoosegroupform;
class TCfgAkaForm;
class Tcfgpathform;
class TCfgAliasForm;
class Tcfgrouteform;
class TcfgLimitForm;
class Tcfgzipform;
class Tcfgflagform;
class Tcfgflexexform;
class Tcfgautoexport;
class TUplinkEditor;
class Tchooseuplinkform;

namespace ui {
class TRingMemo;
}

class TCfgMainForm : public QMainWindow {
 public:
  // Builds the configuration object in configuration mode when Cfg is nullptr.
  explicit TCfgMainForm(TTossBase* Cfg = nullptr);
  // Releases the configuration object, which writes what is still changed.
  ~TCfgMainForm() override;

  TTossBase* Cfg = nullptr;
  ui::TRingMemo* cfglogwin;
  Tlinkeditor* linkeditor;
  Tcfgchooselinkform* cfgchooselinkform;
  TAreaeditor* Areaeditor;
  Tcfgchooseareaform* cfgchooseareaform;
  TGroupEditor* GroupEditor;
  Tcfgchoosegroupform* cfgchoosegroupform;
  TCfgAkaForm* CfgAkaForm;
  Tcfgpathform* cfgpathform;
  TCfgAliasForm* CfgAliasForm;
  Tcfgrouteform* cfgrouteform;
  TcfgLimitForm* cfgLimitForm;
  Tcfgzipform* cfgzipform;
  Tcfgflagform* cfgflagform;
  Tcfgflexexform* cfgflexexform;
  Tcfgautoexport* cfgautoexport;
  TUplinkEditor* UplinkEditor;
  Tchooseuplinkform* chooseuplinkform;

  // The answer of the routing test for the address text Dest.
  std::string RouteText(const std::string& Dest);
  // Asks for destinations until the user cancels, showing each route.
  void TestNetmailRouting1Click();

 protected:
  // With unsaved changes, asks whether to save them first.
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildMenus();
  // The Export menu's entries for the editors' and tossers' area lists: a
  // file name asked for, then the export.
  void AddAreaExports(QMenu& Menu);
  // The Import menu: a file chosen and the import confirmed, then the import.
  void AddAreaImports(QMenu& Menu);
  void CfgWindowMsgOut(int16_t Level, std::string_view Text, uint16_t Detail);

  TMsgOutProc previousMsgOut_;
};
