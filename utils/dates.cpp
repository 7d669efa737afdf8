/*
 * Converts dates between day numbers, the TDateTime16 record, Unix seconds and text, and reads the
 * local clock. Day numbers and Unix seconds both go through DaysFromCivil and CivilFromDays, which
 * count days from 1 January 1970. Day numbers add kUnixEpochDay to that count. Today alone reads
 * the clock: it fills the shared ClockRec that SecOfDay, GetActDateTime16 and GetActWeekDay use,
 * and it runs once at load to set CurrentYear for dates written without a year.
 */
#include "utils/dates.h"

#include <ctime>

TClockRec ClockRec;
int32_t CurrentYear = 0;

namespace {

// Day number of 1 January 1970.
constexpr TDayNumber kUnixEpochDay = 135140;

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar (negative
// before it). The year runs from 1 March so that a leap day ends its year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count with the previous year, so the leap day ends it: for 1 January
  // 1970, y becomes 1969.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked for 1 January 1970: era 4, yoe 369, doy (153 * 10 + 2) / 5 = 306, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t Year, Month, Day;
};

// The reverse of DaysFromCivil.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // For z = 0: doe 135080, yoe 369, doy 306, and mp 10 gives month 1, day 1. A month up to 2 adds
  // one year, so 369 + 1600 + 1 = 1970.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// `value` in decimal, zero-padded to `width`; a wider number keeps its first digits.
std::string Digits(unsigned value, size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s.substr(0, width);
}

// The value of a run of decimal digits; absurdly long runs saturate (such a date is
// invalid anyway).
int32_t RunValue(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > 1000000000) return 1000000000;
  }
  return static_cast<int32_t>(v);
}

// The first run of digits at or after `pos`, skipping what is not a digit.
std::string_view NextRun(std::string_view s, size_t& pos) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (pos < s.size() && !digit(s[pos])) ++pos;
  size_t start = pos;
  while (pos < s.size() && digit(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

// The library reads the clock once when it is loaded.
const bool kClockRead = [] {
  // Runs during static initialization. ClockRec and CurrentYear are defined earlier in this file,
  // so they are set up before it writes them.
  Today();
  CurrentYear = ClockRec.DT.Year;
  return true;
}();

}  // namespace

extern "C" TDayNumber Today(void) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  ClockRec.DT.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  ClockRec.DT.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  ClockRec.DT.Day = static_cast<uint16_t>(tm.tm_mday);
  ClockRec.DT.Hour = static_cast<uint16_t>(tm.tm_hour);
  ClockRec.DT.Minute = static_cast<uint16_t>(tm.tm_min);
  // tm_sec can be 60 at a leap second; holding it at 59 keeps the record a valid time.
  ClockRec.DT.Second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  ClockRec.WeekDay = tm.tm_wday;
  return DMYtoDate(ClockRec.DT.Day, ClockRec.DT.Month, ClockRec.DT.Year);
}

void GetActDateTime16(TDateTime16& DT) {
  Today();
  DT = ClockRec.DT;
}

extern "C" int32_t SecOfDay(void) {
  Today();
  return ClockRec.DT.Hour * 3600 + ClockRec.DT.Minute * 60 + ClockRec.DT.Second;
}

extern "C" int32_t GetActWeekDay(void) {
  return ClockRec.WeekDay;
}

bool IsLeapYear(int32_t Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int32_t DaysInMonth(int32_t Month, int32_t Year) {
  switch (Month) {
    case 2:
      return IsLeapYear(Year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

bool ValidDate(int32_t Day, int32_t Month, int32_t Year) {
  return Day >= 1 && Year >= 1600 && Year <= 3999 && Month >= 1 && Month <= 12 &&
         Day <= DaysInMonth(Month, Year);
}

extern "C" TDayNumber DMYtoDate(int32_t Day, int32_t Month, int32_t Year) {
  if ((Year & 0xFFFF) < 100) Year += 1900;
  if (!ValidDate(Day, Month, Year)) return InvalidDate;
  // kUnixEpochDay moves the count from 1970 back to 1600: 370 years of 365 days plus 90 leap days
  // give 135140, so DMYtoDate(1, 1, 70) returns 135140.
  return static_cast<TDayNumber>(DaysFromCivil(Year, Month, Day) + kUnixEpochDay);
}

void DateToDMY(TDayNumber Date, uint16_t& Day, uint16_t& Month, uint16_t& Year) {
  if (Date < 0) {
    Day = Month = Year = 0;
    return;
  }
  Civil c = CivilFromDays(static_cast<int64_t>(Date) - kUnixEpochDay);
  Day = static_cast<uint16_t>(c.Day);
  Month = static_cast<uint16_t>(c.Month);
  Year = static_cast<uint16_t>(c.Year);
}

uint32_t DTToUnixDate(const TDateTime16& DT) {
  // A time before 1970 gives negative secs, which the cast takes modulo 2^32.
  int64_t secs = DaysFromCivil(DT.Year, DT.Month, DT.Day) * 86400 + DT.Hour * 3600 +
                 DT.Minute * 60 + DT.Second;
  return static_cast<uint32_t>(secs);  // modulo 2^32
}

void UnixToDt(uint32_t Secs, TDateTime16& DT) {
  // Whole days since 1970 and the seconds left over: 90061 gives 2 January 1970, 01:01:01.
  Civil c = CivilFromDays(Secs / 86400);
  uint32_t r = Secs % 86400;
  DT.Year = static_cast<uint16_t>(c.Year);
  DT.Month = static_cast<uint16_t>(c.Month);
  DT.Day = static_cast<uint16_t>(c.Day);
  DT.Hour = static_cast<uint16_t>(r / 3600);
  DT.Minute = static_cast<uint16_t>(r % 3600 / 60);
  DT.Second = static_cast<uint16_t>(r % 60);
}

std::string DateToString(TDayNumber Date) {
  if (Date < 0) return "  .  .  ";
  uint16_t d, m, y;
  DateToDMY(Date, d, m, y);
  return Digits(d, 2) + "." + Digits(m, 2) + "." + Digits(y % 100, 2);
}

TDayNumber DateStringToDate(std::string_view S) {
  size_t pos = 0;
  std::string day(NextRun(S, pos));
  std::string month(NextRun(S, pos));
  std::string year(NextRun(S, pos));
  // A single run of six or more digits is split by position: "241299" gives day 24, month 12 and
  // year 99, and with eight digits the year takes four. Any digits past the eighth are appended to
  // the day.
  if (month.empty() && year.empty() && day.size() >= 6) {
    // "ddmmyy" or "ddmmyyyy" written as one run
    month = day.substr(2, 2);
    year = day.substr(4, 4);
    day = day.substr(0, 2) + (day.size() > 8 ? day.substr(8) : std::string());
  }
  int32_t d = RunValue(day), m = RunValue(month), y = RunValue(year);
  // Without a day or a month, y stays 0 here, and the date then fails ValidDate.
  if (m != 0 && d != 0 && year.empty()) y = CurrentYear;
  // Worked: 5 becomes 1905, which is below 1980, so 100 more gives 2005.
  if (y < 100) {
    // two-digit years: 80..99 are 1980..1999, 00..79 are 2000..2079
    y += 1900;
    if (y < 1980) y += 100;
  }
  return ValidDate(d, m, y) ? DMYtoDate(d, m, y) : InvalidDate;
}

std::string FormattedDate(const TDateTime16& DT, std::string_view Picture) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // result keeps the picture's own case and at most 20 characters. Tokens are found in the
  // upper-case copy, whose positions are the same.
  std::string result(Picture.substr(0, 20));
  std::string upper(Picture);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  std::string year = Digits(DT.Year, 4);
  // When YYYY is present, the "YY" search finds its first two Y's and the four digits fill all of
  // it. Otherwise only the last two digits are written.
  if (upper.find("YYYY") == std::string::npos) year = year.substr(2);
  const std::string month_name = DT.Month >= 1 && DT.Month <= 12 ? kMonths[DT.Month - 1] : "???";
  const std::pair<const char*, std::string> fields[] = {
      {"DD", Digits(DT.Day, 2)},    {"YY", year},
      {"MM", Digits(DT.Month, 2)},  {"HH", Digits(DT.Hour, 2)},
      {"SS", Digits(DT.Second, 2)}, {"II", Digits(DT.Minute, 2)},
      {"NNN", month_name}};
  // Only the first place of each token is filled, and characters past the 20-character cut are
  // dropped: 'dd-nnn' with Day 5 and Month 3 gives "05-Mar".
  for (const auto& [token, text] : fields) {
    size_t p = upper.find(token);
    if (p == std::string::npos) continue;
    for (size_t i = 0; i < text.size() && p + i < result.size(); ++i) result[p + i] = text[i];
  }
  return result;
}
