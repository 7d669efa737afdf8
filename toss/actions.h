// The action layer of the tosser object.
//
// TTossActions adds one operation per action word and the dispatcher that
// performs the pending actions, lowest bit first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "toss/tosser.h"

// A netmail of the folder that went out (or is done with), and what it gets.
struct TPackedNetmail {
  int32_t Num;
  uint32_t Content;  // NetmailContentCrc
  TMsgAttr SetAttr;  // attributes to add (0: removed where wanted)
};

class TTossActions : public TTossBase {
 public:
  explicit TTossActions(uint16_t Mode, int32_t BusyWaitMs = 0) : TTossBase(Mode, BusyWaitMs) {}

  // ---- virtual operations, in their fixed order (0..101 in TTossBase) ----

  // 102: performs the pending actions until none is left.
  virtual void RunActions();
  // 103, 104: the inbound packets; the local toss files.
  virtual void DoToss();
  virtual void DoTossII();
  // 105..108.
  virtual void DoNotify();
  virtual void DoScan();
  virtual void DoPack();
  virtual void DoMgr();
  // 109: the netmail folder into the local netmail areas.
  virtual void DoImport();
  // 110: re-toss of the bad area.
  virtual void DoBad();
  // 111..114.
  virtual void DoUnzip();
  virtual void DoZip();
  virtual void DoClean();
  virtual void DoAreaStatistics();
  // 115: the tags of the areas written in this run into IMPORTLOG.
  virtual void WriteImportLog();

  // PACK's last step for the netmails of List once their packets are on
  // disk: SetAttr added, or the message removed (KILLSENTNM, KillSent) once
  // its copy in the sent area is on disk; each only while its number is
  // still the netmail of its content. The numbers of those done go into
  // Finished; false when one could not be changed.
  bool FinishSentNetmails(const std::vector<TPackedNetmail>& List, TMemMsg& Msg,
                          std::vector<int32_t>& Finished);
  // Message N of the netmail folder into Msg; false when there is none or it
  // is not the netmail of Content.
  bool ReadFolderMsg(int32_t N, uint32_t Content, TMemMsg& Msg);
  // What a killed PACK left: the netmails it sent are marked as PACK would
  // have marked them, before any action of this run. False when something
  // of it is still to do (reported).
  bool FinishEarlierPack();

  enum class TSentStep { kDone, kErase, kFailed };
  // The step of FinishSentNetmails for one netmail before any is erased: its
  // mark, or its copy into the sent area (kErase: it is to go).
  TSentStep MarkOrCopySent(const TPackedNetmail& Sent, TMemMsg& Msg);

  // The word ZIP with -NoZip: packing comes before every other action of the
  // run, still under the toss lock and after the link packets are mended.
  bool ZipFirst = false;

  // The messages of the whole run so far. TOSS, TOSSII and BAD start the
  // counters again for their own statistics; what was counted before stays here.
  struct TMsgCounts {
    uint32_t Imported = 0, Exported = 0, Netmail = 0, Dupes = 0, Bad = 0;
    uint32_t NetmailSent = 0;  // netmails PACK sent
  };
  TMsgCounts RunCounts() const;

 private:
  // Reports the actions of Pending that a stopped run leaves undone.
  void SayLeftUndone(uint32_t Pending);
  // The toss journal was set aside since the last TOSS: the next one looks
  // everything up (TTossJournal::LookUpInstead).
  bool tossJournalSetAside_ = false;
  void LookUpInstead(TTossJournal& Journal);
  TMsgCounts earlier_;
  uint32_t netmailSent_ = 0;
  // Counter starts again at 0; what it held goes to Earlier.
  static void Restart(uint32_t& Counter, uint32_t& Earlier);
};

// SAYERR: sends the queued error notices to the links.
void RunSayErr(TTossBase& Toss);
// One error notice as a netmail to the link of Addr.
void SendErrorNetmail(TTossBase& Toss, int32_t Code, const TNetAddr& Addr, std::string_view Text);
