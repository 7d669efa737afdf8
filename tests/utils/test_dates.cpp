/*
 * Day numbers count from 1 January 1600 as day 0. These tests check conversion between day numbers
 * and dates, unsigned 32-bit Unix seconds, date strings and picture formatting, and the clock
 * readers. The main test runs a Python script that prints every day from 1600 to 3999 with its
 * Unix seconds at a time of day that changes from day to day, and walks day numbers from 0 in step
 * with its lines. The other tests fix boundaries, invalid input, two-digit years and field cutting
 * with chosen cases, and the clock test retries until a reading does not straddle a second or
 * midnight.
 */
#include "utils/dates.h"

#include <gtest/gtest.h>

#include <charconv>
#include <ctime>
#include <string>

#include "tests/common/testutil.h"

namespace {

// One line per day from 1 January 1600 to 31 December 3999, in order: year, month
// and day from Python's calendar, and the Unix seconds of that day at the time of
// day TimeOfDay gives, as an unsigned 32-bit pattern.
const char* kCalendarScript = R"(
import datetime, sys
epoch = datetime.date(1970, 1, 1).toordinal()
first = datetime.date(1600, 1, 1).toordinal()
last = datetime.date(3999, 12, 31).toordinal()
out = []
for o in range(first, last + 1):
    d = datetime.date.fromordinal(o)
    i = o - first
    secs = (i % 24) * 3600 + (i * 7 % 60) * 60 + i * 13 % 60
    out.append(f'{d.year} {d.month} {d.day} {((o - epoch) * 86400 + secs) % 2**32}')
sys.stdout.write('\n'.join(out) + '\n')
)";

// A time of day that varies from day to day.
void TimeOfDay(TDayNumber date, TDateTime16& dt) {
  // This must match the script's secs formula, whose day offset from 1600 equals the day number;
  // day 25 gives 1:55:25 (25 % 24, 175 % 60, 325 % 60).
  dt.Hour = static_cast<uint16_t>(date % 24);
  dt.Minute = static_cast<uint16_t>(date * 7 % 60);
  dt.Second = static_cast<uint16_t>(date * 13 % 60);
}

TEST(PLDate, EveryDayAgreesWithPython) {
  testutil::RunResult r = testutil::Run({"python3", "-c", kCalendarScript});
  ASSERT_EQ(r.exit_code, 0) << r.output.substr(0, 500);
  const char* p = r.output.data();
  const char* end = p + r.output.size();
  // Each line holds four numbers; next reads one and steps past the single space or newline that
  // follows it.
  auto next = [&]() {
    uint64_t v = 0;
    auto res = std::from_chars(p, end, v);
    p = res.ptr + 1;  // past the separator
    return v;
  };
  TDayNumber date = 0;
  int failures = 0;
  // Reporting stops after 10 failures, and date advances once per line, so line n has to describe
  // day number n.
  for (; p < end && failures < 10; ++date) {
    TDateTime16 dt;
    dt.Year = static_cast<uint16_t>(next());
    dt.Month = static_cast<uint16_t>(next());
    dt.Day = static_cast<uint16_t>(next());
    TimeOfDay(date, dt);
    // The script reduces the seconds modulo 2^32, so days before 1970 and after early 2106 wrap,
    // and DTToUnixDate has to give the same wrapped pattern.
    const uint32_t unix_secs = static_cast<uint32_t>(next());

    uint16_t d, m, y;
    DateToDMY(date, d, m, y);
    const bool ok = DMYtoDate(dt.Day, dt.Month, dt.Year) == date && d == dt.Day && m == dt.Month &&
                    y == dt.Year && DTToUnixDate(dt) == unix_secs;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "day " << date << ": " << dt.Day << "." << dt.Month << "." << dt.Year
                    << " gives " << DMYtoDate(dt.Day, dt.Month, dt.Year) << ", back " << d << "."
                    << m << "." << y << ", unix " << DTToUnixDate(dt) << " expected " << unix_secs;
    }
    // Within the range of unsigned Unix time the seconds convert back.
    if (dt.Year >= 1970 && (dt.Year < 2106 || (dt.Year == 2106 && dt.Month == 1))) {
      TDateTime16 back;
      UnixToDt(unix_secs, back);
      if (!(back == dt)) {
        ++failures;
        ADD_FAILURE() << "UnixToDt(" << unix_secs << ") on day " << date;
      }
    }
  }
  // Once every line has been read, date stands one past 31 December 3999.
  EXPECT_EQ(date, DMYtoDate(31, 12, 3999) + 1);
}

TEST(PLDate, DayNumberBoundsAndInvalidDates) {
  // 1600 is a leap year, so 29 February is day 59; 1900 and 2100 are not leap years, and the range
  // ends at 3999.
  EXPECT_EQ(DMYtoDate(1, 1, 1600), 0);
  EXPECT_EQ(DMYtoDate(29, 2, 1600), 59);
  EXPECT_EQ(DMYtoDate(1, 3, 1600), 60);
  EXPECT_EQ(DMYtoDate(1, 1, 1970), 135140);
  EXPECT_EQ(DMYtoDate(5, 3, 99), DMYtoDate(5, 3, 1999));  // a year below 100 is 19xx
  EXPECT_NE(DMYtoDate(31, 12, 3999), InvalidDate);
  EXPECT_NE(DMYtoDate(29, 2, 2000), InvalidDate);
  const int bad[][3] = {{29, 2, 1900}, {29, 2, 2100}, {1, 1, 4000},  {31, 12, 1599},
                        {0, 1, 2000},  {32, 1, 2000}, {31, 4, 2000}, {1, 0, 2000},
                        {1, 13, 2000}, {-1, 1, 2000}, {1, 1, -5}};
  for (const auto& b : bad)
    EXPECT_EQ(DMYtoDate(b[0], b[1], b[2]), InvalidDate) << b[0] << "." << b[1] << "." << b[2];

  // An invalid day number sets all three outputs to 0.
  uint16_t d = 9, m = 9, y = 9;
  DateToDMY(InvalidDate, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

// The seconds stay unsigned, so 2^31 falls in 2038 and 2^32 - 1 in February 2106.
TEST(PLDate, UnixTimeIsUnsignedTo2106) {
  const struct {
    TDateTime16 dt;
    uint32_t secs;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1970, 1, 2, 0, 0, 1}, 86401},
      {{2038, 1, 19, 3, 14, 7}, 2147483647u},
      {{2038, 1, 19, 3, 14, 8}, 2147483648u},  // no longer starts again at 1970
      {{2100, 3, 1, 12, 0, 0}, 4107585600u},
      {{2106, 2, 7, 6, 28, 15}, 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DTToUnixDate(c.dt), c.secs);
    TDateTime16 back;
    UnixToDt(c.secs, back);
    EXPECT_EQ(back, c.dt) << c.secs;
  }
}

// In strings, a two-digit year from 80 to 99 means 19xx and one from 00 to 79 means 20xx, unlike
// DMYtoDate's rule; six or eight digits parse without separators, and other characters separate
// the fields.
TEST(PLDate, DateStringToDate) {
  const struct {
    const char* text;
    int d, m, y;  // y 0: invalid
  } cases[] = {
      {"24.12.99", 24, 12, 1999},
      {"24.12.05", 24, 12, 2005},
      {"24.12.80", 24, 12, 1980},
      {"24.12.79", 24, 12, 2079},
      {"24.12.00", 24, 12, 2000},
      {"24.12.1975", 24, 12, 1975},
      {"24.12.1900", 24, 12, 1900},
      {"241299", 24, 12, 1999},
      {"24121975", 24, 12, 1975},
      {"x24/12-99y", 24, 12, 1999},
      {"1.1.1600", 1, 1, 1600},
      {"31.02.99", 0, 0, 0},
      {"", 0, 0, 0},
      {"24.13.99", 0, 0, 0},
      {"24.12.1599", 0, 0, 0},
      {"99999999999.1.2000", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const TDayNumber expected = c.y ? DMYtoDate(c.d, c.m, c.y) : InvalidDate;
    EXPECT_EQ(DateStringToDate(c.text), expected) << c.text;
  }
  // A missing year takes CurrentYear.
  EXPECT_EQ(DateStringToDate("24.12."), DMYtoDate(24, 12, CurrentYear));
}

TEST(PLDate, DateToString) {
  // Fields are two digits each, and an invalid date gives the separators with blank fields.
  EXPECT_EQ(DateToString(InvalidDate), "  .  .  ");
  EXPECT_EQ(DateToString(DMYtoDate(5, 3, 2001)), "05.03.01");
  EXPECT_EQ(DateToString(DMYtoDate(31, 12, 1999)), "31.12.99");
}

// The number of letters sets a field's width, lower case works like upper case, and "nnn" gives
// the month's short name.
TEST(PLDate, FormattedDate) {
  const TDateTime16 dt{1999, 12, 24, 13, 5, 9};
  const struct {
    const char* picture;
    const char* result;
  } cases[] = {
      {"DD.MM.YYYY HH:II:SS", "24.12.1999 13:05:09"},
      {"dd-nnn-yy", "24-Dec-99"},
      {"YY", "99"},
      {"no fields", "no fields"},
      {"", ""},
      // cut to 20 characters; a field that straddles the cut is written in part
      {"DD.MM.YYYY HH:II:SS MM", "24.12.1999 13:05:09 "},
      {"..................YYYY", "..................19"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormattedDate(dt, c.picture), c.result) << c.picture;
  EXPECT_EQ(FormattedDate({1999, 13, 1, 0, 0, 0}, "NNN"), "???");
  EXPECT_EQ(FormattedDate({5, 1, 2, 3, 4, 5}, "YYYY"), "0005");
}

TEST(PLDate, ClockReadsLocalTime) {
  // A try is skipped if more than a second passed or the day changed between the two readings;
  // SecOfDay may lie up to 2 seconds after the first reading.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const TDayNumber today = Today();
    TDateTime16 dt;
    GetActDateTime16(dt);
    const int32_t sec_of_day = SecOfDay();
    const std::time_t after = std::time(nullptr);
    if (after - before > 1) continue;
    std::tm tm{};
    localtime_r(&before, &tm);
    std::tm tm_after{};
    localtime_r(&after, &tm_after);
    if (tm.tm_mday != tm_after.tm_mday) continue;  // midnight passed meanwhile
    EXPECT_EQ(today, DMYtoDate(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900));
    EXPECT_EQ(dt.Year, tm.tm_year + 1900);
    EXPECT_EQ(dt.Month, tm.tm_mon + 1);
    EXPECT_EQ(dt.Day, tm.tm_mday);
    EXPECT_EQ(GetActWeekDay(), tm.tm_wday);
    const int32_t expected = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    EXPECT_GE(sec_of_day, expected);
    EXPECT_LE(sec_of_day, expected + 2);
    EXPECT_EQ(CurrentYear, tm.tm_year + 1900);
    return;
  }
  FAIL() << "the clock would not hold still";
}

}  // namespace
