// Helpers shared by the readers and writers of the configuration lists.
#include "config/plxlistio.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "msgbase/PLDos.h"
#include "msgbase/vkinidat.h"
#include "platform/env.h"

std::string CutText(std::string_view S, size_t Max) {
  return std::string(S.substr(0, Max));
}

std::string SlashPath(std::string_view S) {
  std::string path(S);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

TNetAddr AddrOf(std::string_view S) {
  TNetAddr addr{};
  ParseAddr(S, TNetAddr{}, addr);
  return addr;
}

std::string LetterValue(char C) {
  return static_cast<unsigned char>(C) <= ' ' ? std::string() : std::string(1, C);
}

int32_t SortedInsertPos(const TSortedCollection& List, const void* Item) {
  const void* key = List.KeyOf(Item);
  int32_t lo = 0;
  int32_t hi = List.Count();
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (List.Compare(List.KeyOf(List.At(mid)), key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void ReinsertAll(TSortedCollection& List) {
  std::vector<void*> items = std::move(List.Items);
  List.Items.clear();
  for (void* item : items) List.Insert(item);
}

bool WriteIniAnew(TIniData& Ini) {
  Ini.Modified = true;
  bool ok = Ini.Save();
  // A failed write is reported by Save; do not try (and report) it again when
  // the object is released.
  Ini.Modified = false;
  return ok;
}

