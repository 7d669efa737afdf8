// What the fuzz targets of the message bases share: a scratch folder for the
// files made from an input, and the writes tried on a base opened from them.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/file_helpers.h"
#include "msgbase/message.h"
#include "msgbase/abstract_base.h"

namespace fuzzing {

// A new folder below $TMPDIR (/tmp without it), removed with its files when the
// run ends.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view tag) {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + std::string(tag) + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Without a trailing "/", as a sysop gives a folder.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sends MsgOut nowhere for the rest of the run: damaged input is reported
// on nearly every run, and the reports are of no interest here.
inline void Quiet() {
  static const bool done = [] {
    MsgOut = [](int16_t, std::string_view, uint16_t) {};
    return true;
  }();
  (void)done;
}

// Replaces the file `name` with `bytes`.
inline void Store(const std::string& name, std::string_view bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

// Writes a new message, then reads, rewrites and deletes the first one.
inline void WriteRewriteDelete(TAbsMsgBase& base, TMemMsg& msg, uint8_t kind,
                               std::string_view text) {
  msg.Clear(kind);
  msg.To = "Sysop";
  msg.WriteStr(text);
  base.WriteMsg(&msg);
  base.SeekMsg(1);
  if (base.SeekFound()) {
    int32_t first = base.GetMsgNum();
    base.ReadMsg(&msg);
    base.WriteHeader(first, msg);
    base.DeleteMsg(first);
  }
}

}  // namespace fuzzing
