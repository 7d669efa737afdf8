// Areas: echomail conferences, local and netmail areas with their message
// bases and the links connected to them.
//
// Every area is one TAreaRec; the configuration object owns the TAreaList of
// all areas, read from plxarea.ini or from the compiled plxarea.plx. An area
// opens its own message base on the first message written to it and keeps it
// open until it is told to close it (WriteMsg without a message).
//
// The stored form of an area in plxarea.plx is its 398-byte record followed
// by the 8-byte addresses of its linked nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/links.h"
#include "config/list_merge.h"
#include "config/open_files.h"
#include "support/collections.h"
#include "utils/dates.h"
#include "utils/strings.h"

class TAbsMsgBase;
class TIniData;
class TMemMsg;

// ---- TAreaFlags ----

inline constexpr uint32_t afKillSeenBy = 0x1;  // incoming SEEN-BY lines are dropped
inline constexpr uint32_t afKillPath = 0x2;    // PATH lines are dropped
inline constexpr uint32_t afCorrectAka = 0x4;
inline constexpr uint32_t afCheckAka = 0x8;
inline constexpr uint32_t afPassive = 0x10;       // takes no messages from links
inline constexpr uint32_t afImportSeenBy = 0x20;  // SEEN-BY stays in the stored message
inline constexpr uint32_t afImportPath = 0x40;    // PATH stays in the stored message
inline constexpr uint32_t afExcludeBBS = 0x80;    // left out of the BBS exports
inline constexpr uint32_t afMandatory = 0x100;    // links may not disconnect themselves
inline constexpr uint32_t afReadOnly = 0x200;     // only the uplink may post

// Sort modes of TAreaList.
inline constexpr uint8_t asInsertion = 0;
inline constexpr uint8_t asTag = 1;
inline constexpr uint8_t asGroup = 2;     // group letter, then tag
inline constexpr uint8_t asBaseType = 3;  // base-type letter, then tag
inline constexpr uint8_t asLevel = 4;     // write level, highest first
inline constexpr uint8_t asBoard = 5;     // board number; areas without one last

// Answers of TAreaRec::MayPost besides 0 (may post) and the notice codes.
inline constexpr int32_t mpRefused = -1;  // refused without a notice

inline constexpr char AreaPlxSign[] = "PLXAREACFG";

class TAreaRec : public TObject {
 public:
  // Size of the stored record; each linked node adds 8 bytes after it.
  static constexpr size_t kRecSize = 398;
  // The longest message-base path the record holds.
  static constexpr size_t kMaxPath = 79;

  // All stored fields zero, Flags ImportSeenBy and ImportPath, StatDate today,
  // an empty list of linked nodes, no base.
  TAreaRec();
  TAreaRec(const TAreaRec&) = delete;
  TAreaRec& operator=(const TAreaRec&) = delete;

  // ---- stored fields (the 398-byte record) ----
  std::string Tag;     // up to 60, upper case
  uint16_t Nr = 0;     // board number; 0 none
  std::string Path;    // up to 79: base directory or name
  char BaseTyp = 0;    // base-type letter; P passthrough (no base)
  char Group = 0;      // group letter
  char Typ = 0;        // E echo, L local, N netmail, B bad, D dupes, * requested
  TNetAddr MainAka{};  // own address added to SEEN-BY
  TNetAddr Uplink{};   // the node the area is fed from; zone 0 none
  uint32_t Flags = afImportSeenBy | afImportPath;
  uint16_t WriteLevel = 0;
  uint16_t ReadLevel = 0;
  uint16_t MaxMsgs = 0;
  uint16_t MinMsgs = 0;
  uint16_t DaysOld = 0;
  int32_t Flow = 0;       // messages received since StatDate
  int32_t TodayFlow = 0;  // messages received today
  std::string Desc;       // up to 60
  std::string Origin;     // up to 60
  TDayNumber StatDate = 0;
  TDayNumber LastMsgRcvd = 0;  // 0 never
  std::string RuleFile;        // up to 79
  uint16_t LinkCount = 0;      // linked nodes, set when the record is stored

  // ---- run-time fields ----
  TLinkList* Links;  // linked nodes, borrowed from the configuration's list
  uint8_t Modified = 0;
  uint8_t Written = 0;          // a message was stored in this run
  int32_t LastRecvd = 0;        // areas of type I only; kept in plxarea.ini
  TAbsMsgBase* Base = nullptr;  // the open message base
  TOpenFiles BaseFiles;         // its share of the open-file count
  // The base closed to make room while it held a batch: its files are
  // closed, its batch waits for the next write or the group's commit.
  TAbsMsgBase* Released = nullptr;
  // Released is a base made new for the batch, never opened: not one the
  // open-file budget had no room for.
  bool MadeWithoutFiles = false;
  // Set while Base is one object that other areas on the same base write
  // through too (see WriteMsg): the key they are found by.
  std::string SharedBaseKey;
  // The base gathers the messages written and stores them in batches (JAM
  // and Squish); closing the base stores what it holds.
  bool Gather = false;
  // A batch could not be stored: messages whose WriteMsg answered true are
  // not in the base. Stays set for the rest of the run.
  bool BatchLost = false;
  // Of the messages the open batch holds: all of them, their bytes, and the
  // echomail among them already counted into Flow and TodayFlow (taken back
  // when the batch is lost, so that a summary counts only what was stored).
  int32_t GatheredMsgs = 0;
  size_t GatheredBytes = 0;
  int32_t GatheredFlow = 0;
  // The first failure of the base in this run, as reported: a base that
  // cannot be opened or written is reported once, not once per message.
  std::string BaseError;
  // Messages put into a local toss file in this run because the base failed.
  int32_t PutAside = 0;

  // The 398 stored bytes (LinkCount as it stands).
  std::string Encode() const;
  // The stored fields from 398 bytes; false (record unchanged) for fewer
  // bytes or a text length byte beyond its field.
  bool Decode(std::string_view Bytes);
  // The whole stored form: LinkCount set, the record, the linked addresses.
  std::string StoredForm();

  // ---- virtual operations, in their fixed order ----

  // Closes the base when open; frees the list of linked nodes, not the links.
  ~TAreaRec() override;
  // Stores Msg in the area's base, opening (or creating) the base first.
  // Without a message the base is closed. A Squish base holds its lock from
  // opening to closing, so areas whose Path is one Squish base write through
  // the one object the first of them opened: their batches are one, stored
  // or lost together, and closing the base closes it for all of them.
  virtual bool WriteMsg(TMemMsg* Msg);
  // True when the settings name no message base the area's mail could be
  // stored in, whatever is on disk: no path, a passthrough area, a Hudson or
  // Ezycom area without a board, or a base letter that names no kind (the
  // configuration program's *, B and D among them).
  bool NamesNoBase();
  virtual void StoreRec(TDosStream& S);
  // Reads the stored form; linked addresses are looked up in LinkList. A
  // damaged record sets S.Status to stReadError.
  virtual void LoadRec(TDosStream& S, TLinkList* LinkList);
  virtual void WriteIniSection(TIniData& Ini);
  // Reads the section Section of plxarea.ini (named by the tag); LINK values
  // are looked up in LinkList. Nothing is read without a LinkList.
  virtual void ReadIniSection(TIniData& Ini, std::string_view Section, TLinkList* LinkList);
  // Prepares an echomail message for forwarding: SendMark of every linked
  // node, the SEEN-BY lines.
  virtual void MarkSeenBy(TMemMsg* Msg, TLinkRec* FromLink);
  virtual bool HasFlag(uint32_t Mask);
  virtual void SetFlag(uint32_t Mask, bool On);
  // Links Link when LinkList knows this very object under its address.
  virtual bool ConnectLink(TLinkRec* Link, TLinkList* LinkList);
  // Removes every entry that is this very object.
  virtual bool DisconnectLink(TLinkRec* Link);
  // 0: Link may post; otherwise the code of the notice to the link, or
  // mpRefused for a refusal without notice.
  virtual int32_t MayPost(TLinkRec* Link);
  virtual std::string GetTag();
  virtual std::string GetOrigin();
  // The directory or name of the area's base: the configured Hudson or
  // Ezycom directory for those types, else Path; empty without a
  // configuration object.
  virtual std::string GetBasePath();
  // The linked node that is the area's uplink, or nullptr.
  virtual TLinkRec* UplinkLink();
  // Closes the open message base, if any (for every area that shares it).
  void CloseBase();
  // Gives the files of the open base back to make room for another, and
  // keeps its batch for the group's commit: false where the base must be
  // closed instead (a base other areas write through, one without a batch,
  // or a format that cannot keep its batch without its files).
  bool ReleaseForRoom();
  // After the group that stored its batch: the batch counted (or reported
  // lost), and the base kept without its files where its format gathers the
  // next batch without them, else closed. The next group opens it only to
  // store.
  void EndStored();
  // Opens the files of a released base again, so that it is Base: false
  // (reported, its batch lost) when they cannot be opened.
  bool TakeUpReleased();
  // Whether the batch would be full with a message of this many bytes more:
  // it is stored first.
  bool BatchFull(size_t TextSize);
  // Whether a message of this many bytes goes into the batch of the released
  // base without opening its files: while the batch has room.
  bool GathersReleased(size_t TextSize);
  // Whether writing the message opens files: not while a released base
  // gathers it.
  bool NeedsFilesFor(const TMemMsg& Msg);
  // Stores what the open base has gathered: false (reported, BatchLost set)
  // when that failed.
  bool EndBatch();
  // The same, but under an append group (durable_writes.h) the batch is only
  // handed over: EndBatch after the group's end tells whether it was stored.
  bool StoreBatch();
  // The open batch is over: stored, or lost (its echomail taken back out of
  // Flow and TodayFlow).
  void EndGathered(bool Stored);
};

// Closes the bases of Areas; the batches they hold are stored together, one
// barrier per step for all of them (durable_writes.h).
void CloseBasesTogether(const std::vector<TAreaRec*>& Areas);

// A sorted list of areas. Destroying the list frees no area: its owner calls
// FreeAll first.
// The netmail area, the bad-message area and the dupe area: they take no
// echomail from links, nor from the poster.
bool IsSpecialArea(const TAreaRec& Area);
// What a link may see and connect through the area manager: echo and
// passthrough areas (and those requested from an uplink), never a local or
// a special area.
bool IsLinkArea(const TAreaRec& Area);

class TAreaList : public TSortedCollection {
 public:
  // An empty list in insertion order; equal keys allowed.
  TAreaList(int32_t ALimit, int32_t ADelta);
  // The list read from plxarea.ini, linked nodes looked up in Links.
  TAreaList(std::string_view IniFileName, TLinkList* Links);

  TAreaRec* AreaAt(int32_t Index) const { return static_cast<TAreaRec*>(At(Index)); }

  // Nothing when this very object is listed already; otherwise inserts it by
  // the sort order (after equal keys) and marks the list modified.
  void Insert(void* Item) override;
  int Compare(const void* Key1, const void* Key2) const override;

  // Orders the list by NewMode; Modified is kept.
  virtual void ReSort(uint8_t NewMode);
  // The list or any of its areas changed.
  virtual bool IsModified();
  // Writes this program's changes into plxarea.ini as it stands now (see
  // WriteListMerged); false when it cannot be written.
  virtual bool WriteIni(std::string_view FileName);
  // The list as its ini file holds it.
  TListImage Image();
  // Takes the list as it stands for the contents of FileName, just read.
  void RememberFile(std::string_view FileName);
  // Statistics reset and the area list by template: built by the export code.
  virtual void ResetStatistics();
  virtual void ExportAreaList(std::string_view Name, std::string_view Template,
                              std::string_view FileName);

  // The file the list was read from, for the writes of its changes.
  TListFileState FileState;
  uint8_t SortMode = asInsertion;
  uint8_t Modified = 0;
};
