// Opens and walks a Squish base made from damaged files, then writes into it,
// deletes from it and closes it. The input is a 2-byte length n, n bytes of
// .sqd and the rest as .sqi.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/VKSquMsg.h"
#include "platform/coding.h"

namespace {

// A scratch folder for the whole run, removed with its files at exit (the name
// lives on the heap so that it outlives the exit handler).
const std::string& WorkDir() {
  static const std::string* dir = [] {
    std::string tmpl = "/tmp/fuzz-squish-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    atexit([] {
      for (const char* ext : {".sqd", ".sqi", ".sql"}) unlink((WorkDir() + "/area" + ext).c_str());
      rmdir(WorkDir().c_str());
    });
    return new std::string(tmpl);
  }();
  return *dir;
}

void Put(const std::string& name, const char* data, size_t size) {
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

void Walk(TSquishMsgBase& base, TMemMsg& msg) {
  for (base.SeekMsg(1); base.SeekFound(); base.SeekNext()) {
    base.ReadMsg(&msg);
    base.GetReplyTo();
    base.GetNextReply();
  }
  base.SeekLast();
  base.SeekPrior();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t sqd = coding::DecodeFixed16(bytes);
  if (sqd > size - 2) sqd = size - 2;
  std::string path = WorkDir() + "/area";
  Put(path + ".sqd", bytes + 2, sqd);
  Put(path + ".sqi", bytes + 2 + sqd, size - 2 - sqd);
  unlink((path + ".sql").c_str());

  TSquishMsgBase base;
  base.SetPath(path);
  if (base.OpenBase() != 0) return 0;
  TMemMsg msg(4096);
  Walk(base, msg);
  msg.Clear(mkLocal);
  msg.To = "Sysop";
  msg.WriteStr("fuzz\r");
  base.WriteMsg(&msg);
  base.SeekMsg(1);
  if (base.SeekFound()) {
    int32_t first = base.GetMsgNum();
    base.ReadMsg(&msg);
    base.WriteHeader(first, msg);
    base.DeleteMsg(first);
  }
  base.WriteMsg(&msg);
  Walk(base, msg);
  base.CloseBase();
  return 0;
}
