/* The C interface of libplxlib32.so, the duplicate database, for binding from C or
 * by ordinal.
 *
 * A short string is a length byte followed by that many bytes. Text arguments point
 * at the length byte; getcrcstatustext writes into a 256-byte buffer that the caller
 * passes. Booleans are uint8_t 0 or 1.
 *
 * C++ code of the system uses the C++ interface of dupedb/dupe_database.h instead; in C++
 * these entries are declared in namespace plxlib32_c so that they do not mix with
 * its overloads. */
#ifndef PELLIX_DUPEDB_EXPORTS_H
#define PELLIX_DUPEDB_EXPORTS_H

#define PLXLIB32_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#include <cstdint>
namespace plxlib32_c {
extern "C" {
#else
#include <stdint.h>
#endif

/* The routine with that ordinal, or null for an ordinal that is not assigned. */
PLXLIB32_EXPORT void* plxlib32_ordinal(unsigned ordinal);

PLXLIB32_EXPORT void crcinit(const unsigned char* FileName); /*  5 */
PLXLIB32_EXPORT void crcdone(void);                          /*  6 */
PLXLIB32_EXPORT uint8_t dllcrcdupecheck(const unsigned char* Area, const unsigned char* Key2,
                                        const unsigned char* Key1); /*  7 */
PLXLIB32_EXPORT void crcwritedata(void);                            /*  8 */
PLXLIB32_EXPORT void crcreaddata(void);                             /*  9 */
PLXLIB32_EXPORT void crcdelarea(const unsigned char* Area);         /* 10 */
PLXLIB32_EXPORT int32_t crcmemcalc(uint8_t Kind);                   /* 11 */
PLXLIB32_EXPORT uint8_t crccrunch(void);                            /* 12 */
PLXLIB32_EXPORT void setcrcagelimit(int32_t Days);                  /* 13 */
PLXLIB32_EXPORT void setcrcmaxareamsgs(int32_t N);                  /* 14 */
PLXLIB32_EXPORT int32_t plxgetdllversion(void);                     /* 15: 102 */
PLXLIB32_EXPORT int32_t getcrcstatus(void);                         /* 16 */
PLXLIB32_EXPORT void getcrcstatustext(unsigned char* S);            /* 17 */

#ifdef __cplusplus
}  // extern "C"
}  // namespace plxlib32_c

// The library's version number; programs refuse to run below 102.
using plxlib32_c::plxgetdllversion;
using plxlib32_c::plxlib32_ordinal;
#endif

#endif /* PELLIX_DUPEDB_EXPORTS_H */
