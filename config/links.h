// Links: the nodes that exchange mail with this system.
//
// Every link is one TLinkRec. The configuration object owns the list of all
// links (a TLinkList read from plxlink.ini or from the compiled plxlink.plx);
// the same list type serves as the list of nodes linked to one area, where it
// holds pointers into the configuration's list and owns none of them.
//
// plxlink.plx: the 14-byte frame ("PLXLINKCFG", level, count), the 174-byte
// stored records in list order, the frame again. Both link files hold
// passwords and are created readable by their owner only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/list_merge.h"
#include "config/open_files.h"
#include "support/collections.h"
#include "utils/dates.h"
#include "utils/strings.h"

class TIniData;
class TMemMsg;
class TPktMsgBase;
class TCfgBase;

// ---- TLinkFlags: the 32-bit Flags word of a link ----

inline constexpr uint32_t lfActive = 0x1;          // cleared by the key Passive
inline constexpr uint32_t lfCheckPktPwd = 0x2;     // packets must carry PktPwd
inline constexpr uint32_t lfSendErrMsg = 0x4;      // the link is sent error notices
inline constexpr uint32_t lfAutocreate = 0x8;      // its echomail creates unknown areas
inline constexpr uint32_t lfForwardMgr = 0x10;     // area requests may go on to uplinks
inline constexpr uint32_t lfPackNetmail = 0x20;    // routed netmail not on hold into its packets
inline constexpr uint32_t lfPackHoldNet = 0x40;    // routed netmail on hold into its packets
inline constexpr uint32_t lfFillArcMail = 0x80;    // one ArcMail archive a month (.MO0)
inline constexpr uint32_t lfAutoconnect = 0x100;   // new areas of its groups are connected
inline constexpr uint32_t lfNotify = 0x200;        // NOTIFY "*" answers this link
inline constexpr uint32_t lfFAttachOk = 0x400;     // may send file attaches
inline constexpr uint32_t lfChangePwdOk = 0x800;   // may change its passwords
inline constexpr uint32_t lfNewAreaInfo = 0x1000;  // told of newly created areas
inline constexpr uint32_t lfArcMail060 = 0x2000;   // ArcMail names by net/node difference
inline constexpr uint32_t lfReadOnly = 0x4000;     // may not post into any area

// Bits of each MailStatus nibble (low: ArcMail, high: netmail).
inline constexpr uint8_t msHold = 0x1;
inline constexpr uint8_t msDirect = 0x2;
inline constexpr uint8_t msCrash = 0x4;

// Sort modes of TLinkList.
inline constexpr uint8_t lsInsertion = 0;  // order of insertion
inline constexpr uint8_t lsSysop = 1;      // second word of the sysop name (or the whole)
inline constexpr uint8_t lsAddress = 2;    // zone, net, node, point
inline constexpr uint8_t lsLevel = 3;      // level, highest first
inline constexpr uint8_t lsFullName = 4;   // the whole sysop name

inline constexpr char LinkPlxSign[] = "PLXLINKCFG";

class TLinkRec : public TObject {
 public:
  // Size of the stored record in plxlink.plx.
  static constexpr size_t kRecSize = 174;

  // All fields zero, Flags active, SendMark 1.
  TLinkRec();
  TLinkRec(const TLinkRec&) = delete;
  TLinkRec& operator=(const TLinkRec&) = delete;

  // ---- stored fields (the 174-byte record) ----
  std::string Sysop;        // up to 40
  TNetAddr Addr{};          // the key of the link
  TNetAddr UseAka{};        // own address used towards this link
  std::string PktPwd;       // up to 9, upper case
  std::string MgrPwd;       // up to 15, upper case
  uint16_t Level = 0;       // compared with an area's write level
  char Packer = 0;          // packer letter; blank or NUL: none
  std::string Groups;       // up to 15 group letters; "*" = all
  uint8_t MailStatus = 0;   // low nibble ArcMail, high nibble netmail (ms* bits)
  uint16_t Capability = 0;  // 0 not set, 2 type 2, 3 type 2+
  uint32_t Flags = lfActive;
  int32_t Flow = 0;           // messages sent since StatDate
  int32_t FlowKB = 0;         // kilobytes of text sent since StatDate
  std::string Comment;        // up to 40
  int32_t MaxPktSize = 0;     // bytes; 0 = the global limit
  int32_t MaxZipSize = 0;     // bytes; 0 = the global limit
  TDayNumber StatDate = 0;    // start of the flow statistics; 0 none
  TDayNumber LastInDate = 0;  // last packet tossed from the link; 0 never

  // ---- run-time fields ----
  uint8_t Modified = 0;                  // set by every change through the operations
  TStringCollection* PktList = nullptr;  // packets waiting to be packed (owned)
  std::string PktName;                   // the current outbound packet's file name
  TPktMsgBase* Packet = nullptr;         // the open outbound packet (owned)
  TOpenFiles PacketFiles;                // its share of the open-file count
  uint8_t SendMark = 1;                  // 1: the current echomail goes to this link
  uint32_t DupeCount = 0;                // duplicates received in this run
  uint32_t BytesSent = 0;                // text bytes not yet added to FlowKB
  uint32_t MsgsSent = 0;                 // messages packed for the link in this run

  // The 174 stored bytes.
  std::string Encode() const;
  // The stored fields from 174 bytes; false (record unchanged) for fewer bytes
  // or a text length byte beyond its field.
  bool Decode(std::string_view Bytes);

  // Whether Pwd, a packet's password field (up to 8 bytes, ending at the
  // first NUL), is the packet password: its first 8 characters, compared
  // exactly, letter case included.
  bool PktPwdMatches(std::string_view Pwd) const;
  // Adds BytesSent to FlowKB as whole kilobytes and clears it.
  void FoldBytesSent();

  // ---- virtual operations, in their fixed order ----

  // Frees PktList and Packet, empties PktName.
  ~TLinkRec() override;
  virtual std::string GetSysop();
  // Writes the stored record (BytesSent folded into FlowKB first).
  virtual void StoreRec(TDosStream& S);
  // Writes the link's section of plxlink.ini, named by its address.
  virtual void WriteIniSection(TIniData& Ini);
  // Reads the stored record; a damaged record sets S.Status to stReadError.
  virtual void LoadRec(TDosStream& S);
  // Reads the section Section of plxlink.ini (its name is the address).
  virtual void ReadIniSection(TIniData& Ini, std::string_view Section);
  // Appends Msg to the link's outbound packet (opened, or created in the
  // temporary outbound, when none is open); echomail gets the link's
  // addresses and ViaAddr in its PATH. The packet is closed and forgotten at
  // the size limit. No message closes the packet. A message that cannot be
  // written sets the configuration's AbortFlag.
  virtual void OpenPacket(TMemMsg* Msg, const TNetAddr& ViaAddr);
  // The archive to use in Dir: IsNew when it does not exist yet, else one that
  // may be extended; Name is empty when no name is free.
  virtual void ArcMailName(std::string_view Dir, bool& IsNew, std::string& Name);
  // Where the link's ArcMail goes: for Style 0x200 the directory of its flow
  // file (made when missing), else Dir; with a trailing "/".
  virtual void OutboundDir(uint16_t Style, std::string_view Dir, std::string& Result);
  // Packs PktList into an ArcMail archive in Dir and announces a new archive
  // to the mailer. A held (passive) link keeps its packets.
  virtual void PackArcMail(std::string_view Dir);
  // Whether the existing archive Name may be extended; puts the link on hold
  // when a pending archive is older than HoldDays.
  virtual bool HoldOldArcMail(std::string_view Name);
  // True when any bit of Mask is set in Flags.
  virtual bool HasFlag(uint32_t Mask);
  // True when Letters or Groups holds "*", or a letter of Letters is in Groups.
  virtual bool InGroup(std::string_view Letters);
  virtual void SetFlag(uint32_t Mask, bool On);
  // Low nibble := Nibble and 0xF.
  virtual void SetArcMailStatus(uint8_t Nibble);
  // High nibble := Nibble and 0xF.
  virtual void SetMsgMailStatus(uint8_t Nibble);
  // The ArcMail nibble; with a message, its hold, direct and crash attributes
  // are set or cleared to match.
  virtual uint8_t ArcMailAttr(TMemMsg* Msg);
  // The same for the netmail nibble.
  virtual uint8_t MsgMailAttr(TMemMsg* Msg);
  // Closes and frees the open packet (PktName stays); false when none was open.
  virtual bool ClosePacket();
  // Writes a one-line netmail from this system to the link into the open
  // netmail folder; nothing without one.
  virtual void SendNetmail(std::string_view FromName, std::string_view ToName,
                           std::string_view Subject, std::string_view Text);
  // Whether an unsent file-attach netmail from "ARCmail" to the link carries Name.
  virtual bool ArcMailAttached(std::string_view Name);
  // Whether the link's flow file lists Name.
  virtual bool ArcMailInFlow(std::string_view Name);
  // The 8-character ArcMail name with its weekday extension, lower case.
  virtual void ArcMailBaseName(std::string& Name);

  // The own address used towards the link: UseAka, or when that is unset the
  // address the configuration picks for it, else the main address.
  TNetAddr OwnAddr();
  // Opens the packet named PktName, or creates a new one; false (reported)
  // when neither works.
  bool StartPacket(TCfgBase& Cfg);
  void KeepWithinBudget(TCfgBase& Cfg);
  // Writes the copies the open packet holds; false (reported, the run
  // stopped) when they could not be written.
  bool FlushPacket();

 private:
  // Reports a copy that did not reach the packet and stops the run.
  void PacketNotWritten();
};

// A sorted list of links. Destroying the list frees no link: the owner of the
// links (the configuration's list) calls FreeAll first; the lists of the areas
// only borrow them.
class TLinkList : public TSortedCollection {
 public:
  // An empty list in insertion order; equal keys allowed.
  TLinkList(int32_t ALimit, int32_t ADelta);
  // The list read from plxlink.ini; a link whose address was read before is
  // reported and dropped.
  explicit TLinkList(std::string_view IniFileName);

  TLinkRec* LinkAt(int32_t Index) const { return static_cast<TLinkRec*>(At(Index)); }

  // Nothing when this very object is listed already; otherwise inserts it by
  // the sort order (after equal keys) and marks the list modified.
  void Insert(void* Item) override;
  int Compare(const void* Key1, const void* Key2) const override;

  // Reads plxlink.plx into the emptied list; false (reported, except for a
  // foreign signature) when the file is missing, of another level or damaged.
  virtual bool LoadPlx(std::string_view FileName);
  // Orders the list by NewMode; Modified is kept.
  virtual void ReSort(uint8_t NewMode);
  // The first link whose address equals Addr, or nullptr.
  virtual TLinkRec* FindByAddr(const TNetAddr& Addr);
  // The list or any of its links changed.
  virtual bool IsModified();
  // Writes plxlink.plx (a new file renamed over the old one); false (reported)
  // when it cannot be written.
  // Nothing when plxlink.ini beside it changed since the list was read: the
  // compiled file would hide that change.
  virtual bool WritePlx(std::string_view FileName);
  // Writes this program's changes into plxlink.ini as it stands now (see
  // WriteListMerged); false when it cannot be written.
  virtual bool WriteIni(std::string_view FileName);
  // The list as its ini file holds it.
  TListImage Image();
  // Takes the list as it stands for the contents of FileName, just read.
  void RememberFile(std::string_view FileName);
  // Raises the Capability of the link of Addr to Value when it is lower.
  virtual void RaiseCapability(const TNetAddr& Addr, uint16_t Value);
  // Moves the LastInDate of the link of Addr forward to Date.
  virtual void UpdateLastIn(const TNetAddr& Addr, TDayNumber Date);

  // The file the list was read from, for the writes of its changes.
  TListFileState FileState;
  uint8_t SortMode = lsInsertion;

 private:
  bool WritePlxFile(std::string_view FileName, const TFileStamp& Source);

 public:
  uint8_t Modified = 0;
};
