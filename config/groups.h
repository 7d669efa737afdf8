// Area groups and uplinks.
//
// plxgroup.ini describes the area groups: a description, the defaults for
// areas created in the group and its rule lists. plxuplnk.ini describes the
// uplinks to which requests for areas that are not configured here are
// forwarded (the older PLXUPLNK.CFG is converted into it once). The
// configuration object keeps them in GroupList and UplinkList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/collections.h"
#include "utils/strings.h"

// A short string inside a fixed record: a length byte and room for N bytes.
// Records holding it can be copied byte for byte (the group list does so).
template <size_t N>
struct TShortStr {
  static_assert(N <= 255);
  uint8_t Len;
  char Data[N];

  std::string Get() const { return std::string(Data, Len <= N ? Len : N); }
  // Text beyond N bytes is cut.
  void Set(std::string_view S) {
    Len = static_cast<uint8_t>(S.size() < N ? S.size() : N);
    std::memcpy(Data, S.data(), Len);
    std::memset(Data + Len, 0, N - Len);
  }
  bool Empty() const { return Len == 0; }
};

// One area group. The group list holds whole records, ordered and searched by
// their first byte, Tag; a zeroed record is an empty group.
struct TGroupRec {
  char Tag;                     // the group letter
  TShortStr<255> Desc;          // description
  TNetAddr Uplink;              // uplink of the group
  char AreaBaseTyp;             // base-type letter of areas created in the group
  TShortStr<255> AreaPath;      // their directory
  uint16_t StartArea;           // their first board number
  TShortStr<79> RulePath;       // directory of the rule files
  TShortStr<60> StatArea;       // area of the group's statistics messages
  TShortStr<255> RuleListFile;  // rule list file
  int32_t RuleListDate;         // date of the rule list
  uint8_t RuleListFormat;       // format number of the rule list
};
static_assert(offsetof(TGroupRec, Tag) == 0);

// Limits of the group list (a TSortedRecCollection of TGroupRec keyed by Tag).
inline constexpr int32_t GroupListLimit = 58;
inline constexpr int32_t GroupListDelta = 10;

// One uplink, kept in UplinkList (a TCollection, in the order read; freed by
// its FreeAll).
struct TUplinkRec : public TObject {
  int32_t SortKey = 0;       // Zone * 256 + length of EchoListFile
  uint16_t Zone = 0;         // zone served; 0 = no uplink
  TNetAddr Addr{};           // the uplink's address
  char Group = 0;            // group letter of the areas it serves; blank none
  std::string Mgr;           // up to 20: name of its area manager
  std::string EchoListFile;  // file listing the tags it offers
  uint16_t ReadLevel = 0;    // levels and limits given to areas created from it
  uint16_t WriteLevel = 0;
  uint16_t AreaMaxMsgs = 0;
  uint16_t AreaMinMsgs = 0;
  uint16_t AreaDaysOld = 0;

  // SortKey from Zone and EchoListFile.
  void SetSortKey() {
    SortKey = static_cast<int32_t>(Zone) * 256 + static_cast<int32_t>(EchoListFile.size());
  }
};

inline constexpr int32_t UplinkListLimit = 10;
inline constexpr int32_t UplinkListDelta = 10;
