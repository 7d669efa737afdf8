/* The C interface of libpllib32.so, for binding from C or by ordinal.
 *
 * A short string is a length byte followed by that many bytes. Text arguments point
 * at the length byte; a string result is written into a 256-byte buffer that the
 * caller passes as the last argument. Booleans are uint8_t 0 or 1; records are
 * passed by pointer with their on-disk layout.
 *
 * C++ code of the system uses the C++ interface of utils/strings.h, utils/crc32.h
 * and utils/dates.h instead; in C++ these entries are declared in namespace
 * pllib32_c so that they do not mix with its overloads. */
#ifndef PELLIX_UTILS_EXPORTS_H
#define PELLIX_UTILS_EXPORTS_H

#ifdef __cplusplus
#include <cstdint>

#include "utils/dates.h"
#include "utils/strings.h"
#include "utils/crc32.h"
namespace pllib32_c {
extern "C" {
#else
#include <stdint.h>

typedef struct TNetAddr {
  uint16_t Zone, Net, Node, Point;
} TNetAddr;
typedef struct TCharSet {
  uint8_t Bits[32];
} TCharSet;
typedef int32_t TDayNumber;
typedef struct TDateTime16 {
  uint16_t Year, Month, Day, Hour, Minute, Second;
} TDateTime16;
#endif

/* The routine with that ordinal, or null for an ordinal that is not assigned. */
void* pllib32_ordinal(unsigned ordinal);

void HexB(uint8_t B, unsigned char* Result);                                        /*  1 */
void HexW(uint16_t W, unsigned char* Result);                                       /*  2 */
void HexL(uint32_t L, unsigned char* Result);                                       /*  3 */
uint8_t Str2Byte(const unsigned char* S, uint8_t* B);                               /*  5 */
uint8_t Str2Int(const unsigned char* S, int32_t* I);                                /*  6 */
uint8_t Str2Word(const unsigned char* S, uint16_t* W);                              /*  7 */
uint8_t Str2Long(const unsigned char* S, int32_t* L);                               /*  8 */
uint32_t str2DWord(const unsigned char* S);                                         /*  9 */
uint8_t Str2Real(const unsigned char* S, long double* R);                           /* 10 */
uint8_t HexStr2Long(const unsigned char* S, int32_t* L);                            /* 11 */
void Long2Str(int32_t L, unsigned char* Result);                                    /* 12 */
void Real2Str(long double R, uint8_t Width, uint8_t Places, unsigned char* Result); /* 13 */
void Form(const unsigned char* Mask, long double R, unsigned char* Result);         /* 14 */
void ByteFlag2Str(uint8_t B, unsigned char* Result);                                /* 15 */
uint8_t Str2ByteFlag(const unsigned char* S);                                       /* 16 */
void AZ2Str(const void* A, uint8_t Len, unsigned char* Result);                     /* 17 */
void Str2Az(const unsigned char* S, uint8_t Len, void* A);                          /* 18 */
void StUpcase(const unsigned char* S, unsigned char* Result);                       /* 20 */
char LoCase(char C);                                                                /* 21 */
void StLocase(const unsigned char* S, unsigned char* Result);                       /* 22 */
void CharStr(char C, uint8_t Len, unsigned char* Result);                           /* 23 */
void PadCh(const unsigned char* S, char C, uint8_t Len, unsigned char* Result);     /* 24 */
void Pad(const unsigned char* S, uint8_t Len, unsigned char* Result);               /* 25 */
void LeftPadCh(const unsigned char* S, char C, uint8_t Len, unsigned char* Result); /* 26 */
void LeftPad(const unsigned char* S, uint8_t Len, unsigned char* Result);           /* 27 */
void TrimTrail(const unsigned char* S, unsigned char* Result);                      /* 29 */
void Trim(const unsigned char* S, unsigned char* Result);                           /* 30 */
void Center(const unsigned char* S, uint8_t Width, unsigned char* Result);          /* 35 */
uint8_t WordCount(const unsigned char* S, const TCharSet* Delims);                  /* 36 */
void ExtractWord(uint8_t N, const unsigned char* S, const TCharSet* Delims,
                 unsigned char* Result); /* 37 */
/* Line and Rest each come with the highest index of the caller's buffer; nothing is
 * written beyond it. */
void WordWrap(const unsigned char* S, unsigned char* Line, int32_t LineHigh, unsigned char* Rest,
              int32_t RestHigh, uint8_t Margin, uint8_t PadLine); /* 38 */
void ForceExtension(const unsigned char* Name, const unsigned char* Ext,
                    unsigned char* Result);                                      /* 40 */
void JustFilename(const unsigned char* Path, unsigned char* Result);             /* 41 */
void JustExtension(const unsigned char* Name, unsigned char* Result);            /* 42 */
void JustPathname(const unsigned char* Path, unsigned char* Result);             /* 43 */
void CleanPathName(const unsigned char* Path, unsigned char* Result);            /* 44 */
void FullPathName(const unsigned char* Name, unsigned char* Result);             /* 45 */
uint32_t StrCRC(const unsigned char* S);                                         /* 46 */
uint8_t AddrStrToAddr(const unsigned char* S, TNetAddr* A);                      /* 47 */
void AddrToAddrStr(const TNetAddr* A, unsigned char* Result);                    /* 48 */
uint8_t SameAddr(const TNetAddr* A, const TNetAddr* B);                          /* 49 */
uint8_t ParseAddr(const unsigned char* S, const TNetAddr* Default, TNetAddr* A); /* 50 */
uint32_t UpdCrc32(uint8_t B, uint32_t Crc);                                      /* 51 */
uint32_t jcrc32(const uint8_t* Buf, uint16_t Len, uint32_t Crc);                 /* 52 */
int32_t plgetdllversion(void);                                                   /* 53: 103 */
void GetActDateTime16(TDateTime16* DT);                                          /* 54 */
int32_t GetActWeekDay(void);                                                     /* 55 */
TDayNumber Today(void);                                                          /* 56 */
int32_t SecOfDay(void);                                                          /* 57 */
TDayNumber DMYtoDate(int32_t Day, int32_t Month, int32_t Year);                  /* 58 */
void DateToDMY(TDayNumber Date, uint16_t* Day, uint16_t* Month, uint16_t* Year); /* 59 */
/* Unix seconds are unsigned: valid from 1970 to 2106. */
uint32_t DTToUnixDate(const TDateTime16* DT);              /* 60 */
void UnixToDt(uint32_t Secs, TDateTime16* DT);             /* 61 */
void DateToString(TDayNumber Date, unsigned char* Result); /* 62 */
TDayNumber DateStringToDate(const unsigned char* S);       /* 63 */
void FormattedDate(const TDateTime16* DT, const unsigned char* Picture,
                   unsigned char* Result); /* 64 */

#ifdef __cplusplus
}  // extern "C"
}  // namespace pllib32_c

// The library's version number; programs refuse to run below 102.
using pllib32_c::plgetdllversion;
using pllib32_c::pllib32_ordinal;
#endif

#endif /* PELLIX_UTILS_EXPORTS_H */
