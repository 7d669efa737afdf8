// Day numbers, the date-and-time record, Unix seconds, date text and the clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Days since 1 January 1600 in the Gregorian calendar; valid from 1 January 1600
// to 31 December 3999.
using TDayNumber = int32_t;
constexpr TDayNumber InvalidDate = -1;

// Date and time; 12 bytes as the records on disk hold it.
struct TDateTime16 {
  uint16_t Year = 0;  // four digits
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;

  friend bool operator==(const TDateTime16&, const TDateTime16&) = default;
};
static_assert(sizeof(TDateTime16) == 12);

// The last reading of the local clock, written by every Today.
struct TClockRec {
  TDateTime16 DT;
  int32_t WeekDay = 0;  // 0 Sunday .. 6 Saturday
};
extern TClockRec ClockRec;

// The year read when the library was loaded; dates written without a year get it.
extern int32_t CurrentYear;

// ---- clock (same entries as the library's C exports, hence C linkage) ----

// Reads the local clock into ClockRec and returns today's day number.
extern "C" TDayNumber Today(void);
// Reads the clock; seconds since local midnight.
extern "C" int32_t SecOfDay(void);
// The weekday of the last reading (does not read the clock).
extern "C" int32_t GetActWeekDay(void);
// Reads the clock into DT.
void GetActDateTime16(TDateTime16& DT);

// ---- day numbers ----

// Leap year and days of a month of the Gregorian calendar.
bool IsLeapYear(int32_t Year);
int32_t DaysInMonth(int32_t Month, int32_t Year);
// Day >= 1, Year 1600..3999, Month 1..12, Day within the month.
bool ValidDate(int32_t Day, int32_t Month, int32_t Year);

// The day number of a date, or InvalidDate. A year below 100 is 19xx.
extern "C" TDayNumber DMYtoDate(int32_t Day, int32_t Month, int32_t Year);
// The date of a day number; InvalidDate (any negative number) gives 0, 0, 0.
void DateToDMY(TDayNumber Date, uint16_t& Day, uint16_t& Month, uint16_t& Year);

// ---- Unix seconds: unsigned 32-bit, valid from 1970 to 7 February 2106 ----

// Seconds since 1 January 1970 00:00:00, modulo 2^32.
uint32_t DTToUnixDate(const TDateTime16& DT);
void UnixToDt(uint32_t Secs, TDateTime16& DT);

// ---- text ----

// "dd.mm.yy"; InvalidDate gives "  .  .  ".
std::string DateToString(TDayNumber Date);
// Day, month and year as the three runs of digits ("24.12.99", "24.12.1975", "241299",
// "24.12." in CurrentYear). Two-digit years 00..79 are 2000..2079, 80..99 1980..1999;
// a longer year is taken as written. InvalidDate for a date that does not exist.
TDayNumber DateStringToDate(std::string_view S);
// DT merged into a picture of DD, MM, YY or YYYY, HH, II (minute), SS and NNN (month
// name), any case: 'DD.MM.YYYY HH:II:SS', 'dd-nnn-yy'. At most 20 characters.
std::string FormattedDate(const TDateTime16& DT, std::string_view Picture);
