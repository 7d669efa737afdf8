// Message bases by their type letter: E Ezycom, H Hudson, J JAM, K packet,
// L HTML, N *.MSG, R .HDR/.DAT, S Squish (either case).
//
// The bases are plain heap objects: a base from NewMsgBase, OpenMsgBase or
// OpenOrCreateMsgBase is released with DisposeMsgBase or CloseMsgBase. Every
// failure gives nullptr; only an unknown letter is reported.
#pragma once

#include <cstdint>
#include <string_view>

#include "msgbase/abstract_base.h"

// The base object for Letter with its path set; nullptr for an empty path or
// a letter without a base format (reported).
TAbsMsgBase* NewMsgBase(char Letter, std::string_view Path);
// Done and release; Base becomes nullptr. Always true.
bool DisposeMsgBase(TAbsMsgBase*& Base);
// An existing base, opened; nullptr when it cannot be opened.
TAbsMsgBase* OpenMsgBase(char Letter, std::string_view Path, uint16_t Board);
// An existing base opened, or a missing one created (and left as CreateArea
// leaves it); nullptr when either fails. ForBatch: a missing base begins its
// batch before it is made, so that a format that places a batch only when
// storing it makes the base without opening its files (see ReleaseFiles).
TAbsMsgBase* OpenOrCreateMsgBase(char Letter, std::string_view Path, uint16_t Board,
                                 bool ForBatch = false);
// CloseBase and dispose; false for nullptr, else whether CloseBase gave 0.
bool CloseMsgBase(TAbsMsgBase*& Base);
