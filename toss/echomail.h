// Echomail while tossing: the duplicate key of a message.
#pragma once

#include <string_view>

class TMemMsg;
struct TDupeKey;

// Asks the duplicate database (which keeps every key it is asked about)
// whether Msg was seen in AreaTag before. The key is the MSGID and the
// subject, or without a MSGID the subject and the first three text lines,
// each together with the sender's name. False without a message. When the
// key is new and Stored is given, it tells the key that was stored.
bool CheckMsgDupe(std::string_view AreaTag, TMemMsg* Msg, TDupeKey* Stored = nullptr);
