// The cleaner's working object and its main routine.
//
// TCleaner is the tosser object (action layer) built in the tosser's mode,
// so it owns the whole configuration, takes the busy lock and writes the log;
// it holds the toss lock for its whole life, so no toss and no other cleaner
// runs on the node meanwhile;
// its passes choose the areas and the first kept number of each and call the
// packers (cleaner/base_packer.h) and the reply-chain linker.
//
// CleanMain is one run: the window calls it once per button press with the
// window's flags; the program with command-line parameters calls it once with
// flags 0, and the words and switches of the command line say what to do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cleaner/base_packer.h"
#include "cleaner/renumber_map.h"
#include "cleaner/reply_linker.h"
#include "toss/actions.h"
#include "toss/toss_lock.h"

// TCleanFlags: the words and selectors of a run.
inline constexpr int32_t cfPack = 0x1;      // areas over their limits
inline constexpr int32_t cfPackAll = 0x2;   // every area
inline constexpr int32_t cfPackOne = 0x4;   // the area PackOneArea
inline constexpr int32_t cfIndex = 0x8;     // re-index (does nothing)
inline constexpr int32_t cfLink = 0x10;     // rebuild reply chains
inline constexpr int32_t cfNew = 0x100;     // link only the areas of the import log
inline constexpr int32_t cfHudson = 0x200;  // the Hudson base
inline constexpr int32_t cfSquish = 0x400;  // Squish areas
inline constexpr int32_t cfJam = 0x800;     // JAM areas
inline constexpr int32_t cfMsg = 0x1000;    // *.MSG areas

// Status of a PACKONE: word without an area tag.
inline constexpr int32_t csNoPackOneArea = -9;
// Status when a toss held the toss lock for as long as a toss would wait for it.
inline constexpr int32_t csTossBusy = -778;

class TCleaner : public TTossActions {
 public:
  // Builds the tosser object (mode 0), then reads the command-line words and
  // switches into Flags; Tag names the PACKONE area when Flags asks for it.
  // Read Status afterwards.
  TCleaner(int32_t AFlags, std::string_view Tag);
  ~TCleaner() override;

  bool HasFlag(int32_t Mask) const { return (Flags & Mask) != 0; }

  // ---- the passes ----
  void ReIndexAreas();
  void PackByLimits();
  void PackAllAreas();
  void PackNamedArea();
  void LinkAreas();
  void LinkArea(TAreaRec* Area);

  // ---- the packers on one area ----
  void PackJamSquish(TAreaRec* Area, int32_t First);
  void PackMsgFolder(TAreaRec* Area, int32_t First);
  void PackHudson();
  // Reports what the last packer did to the base Name ("Before -> Kept").
  void ReportCounts(const std::string& Name);

  // ---- fields ----
  TRenumberMap RenumberMap;
  std::string PackOneArea;
  bool EnableJam = false;
  bool EnableHudson = false;
  bool EnableSquish = false;
  bool EnableMsg = false;
  std::unique_ptr<TReplyLinker> Linker;
  int32_t Flags = 0;
  // Bases that could not be packed or linked in this run.
  int32_t Failures = 0;
  // Bases from which this run purged messages.
  int32_t Purged = 0;
  // What the last packer did, for the window and the program's summary.
  TPackCounts LastCounts;

 private:
  TTossLock TossLock;
  bool TypeEnabled(char BaseTyp) const;
  int32_t LowNumber(TAreaRec* Area);
  // The first kept number of an area's base, and whether PACK works on it.
  bool PlanArea(TAreaRec* Area, int32_t& First, bool ForAll);
  void PackPlannedArea(TAreaRec* Area, int32_t First);
  bool DecideHudsonDrops(TAbsMsgBase& Base, std::vector<bool>& Drop);
  void ReadWords();
};

// The first number an area's base keeps, Count + Low - limit, where the
// limit is MinMsgs when above 0, else MaxMsgs; 1 without either, and never
// below 1. PACK works on an area only when this is above 2 or it has DaysOld.
int32_t FirstKeptNumber(int32_t Count, int32_t Low, const TAreaRec& Area);

// The day number before which an area's messages are old: Today - DaysOld,
// or 0 without an age limit.
TDayNumber AreaCutoff(const TAreaRec& Area);

// One run of the cleaner; 0 when it did its work, 1 when it could not start
// or a base could not be packed, 75 when a toss held the toss lock for as long
// as a toss waits for it, or another run the busy lock (Multiline) for as
// long as the poster waits for it. Flags 0 with no command-line
// parameter, or with "?" as the first, does nothing. *Purged, when given,
// becomes the number of bases from which messages were purged.
int32_t CleanMain(int32_t Flags, std::string_view Tag, int32_t* Purged = nullptr);
