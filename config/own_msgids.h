// The MSGIDs this node made, as its bases still hold them. A serial counter
// that was lost starts again above the highest of them, so that no serial
// the node handed out before is handed out again.
#pragma once

#include <cstdint>

class TCfgBase;

// The highest serial of a MSGID of one of Cfg's addresses among the newest
// messages of every area and of the netmail folder; 0 when there is none.
uint32_t HighestOwnMsgIdSerial(TCfgBase& Cfg);
