// The lenient date reader: the forms feeds write besides RFC 822 and ISO 8601, what it still
// refuses, and that it never disagrees with the strict readers on a date they read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feeds/dates.h"
#include "shared/text.h"
#include "support/time_fixtures.h"

namespace nubrel {
namespace {

using platform::FileTime;
using testsupport::Utc;

constexpr FileTime kUntouched = 0x0123456789ABCDEFULL;

std::string Show(FileTime t) { return ToUtf8(formatIsoDate(t)); }

TEST(LenientDates, TheFormsFeedsWriteBesidesTheStandards) {
  const FileTime halfPastTwelve = Utc(2008, 10, 5, 12, 30);
  const FileTime midnight = Utc(2008, 10, 5);
  const struct {
    const char* text;
    FileTime expected;
  } rows[] = {
      // ISO dates without a time, with a blank for "T", without a zone, any fraction
      {"2008-10-05", midnight},
      {"2008/10/05", midnight},
      {"2008-10-05 12:30:00", halfPastTwelve},
      {"2008-10-05 12:30", halfPastTwelve},
      {"2008-10-05 12:30:00 +02:00", Utc(2008, 10, 5, 10, 30)},
      {"2008-10-05 12:30:00Z", halfPastTwelve},
      {"2008-10-05T12:30:00", halfPastTwelve},
      {"2008-10-05T12:30:00.5Z", halfPastTwelve},
      {"2008-10-05T12:30:00.123456-05:00", Utc(2008, 10, 5, 17, 30)},
      {"2008-10-05T12:30:00 GMT", halfPastTwelve},
      // full names, any case, a missing day name or time, two-digit years
      {"Sunday, 05 October 2008 12:30:00 GMT", halfPastTwelve},
      {"sun, 05 oct 2008 12:30:00 gmt", halfPastTwelve},
      {"Sun., 5 Sept. 2008 12:30 GMT", Utc(2008, 9, 5, 12, 30)},
      {"Thurs, 2 Oct 2008 12:30 GMT", Utc(2008, 10, 2, 12, 30)},
      {"Sun, 05 Oct 2008", midnight},
      {"05-Oct-2008 12:30:00", halfPastTwelve},
      {"Sun, 05 Oct 08 12:30:00 GMT", halfPastTwelve},
      {"Fri, 31 Dec 99 23:00:00 GMT", Utc(1999, 12, 31, 23)},
      {"Tue, 01 Jan 80 00:00:00 GMT", Utc(1980, 1, 1)},
      {"Wed, 01 Jan 49 00:00:00 GMT", Utc(2049, 1, 1)},
      // month first, and the C library's form
      {"October 5, 2008", midnight},
      {"October 5th, 2008 at 12:30", halfPastTwelve},
      {"Oct 5, 2008 12:30 PM EST", Utc(2008, 10, 5, 17, 30)},
      {"Oct 5, 2008 12:30 am", Utc(2008, 10, 5, 0, 30)},
      {"Sun Oct  5 12:30:00 2008", halfPastTwelve},
      {"Sun Oct 5 12:30:00 EDT 2008", Utc(2008, 10, 5, 16, 30)},
      // zones
      {"Sun, 05 Oct 2008 12:30:00 ET", Utc(2008, 10, 5, 17, 30)},
      {"Sun, 05 Oct 2008 12:30:00 AT", Utc(2008, 10, 5, 16, 30)},
      {"Sun, 05 Oct 2008 12:30:00 CT", Utc(2008, 10, 5, 18, 30)},
      {"Sun, 05 Oct 2008 12:30:00 MT", Utc(2008, 10, 5, 19, 30)},
      {"Sun, 05 Oct 2008 12:30:00 PT", Utc(2008, 10, 5, 20, 30)},
      {"Sun, 05 Oct 2008 12:30:00 akdt", Utc(2008, 10, 5, 20, 30)},
      {"Sun, 05 Oct 2008 12:30:00 HST", Utc(2008, 10, 5, 22, 30)},
      {"Sun, 05 Oct 2008 12:30:00 CET", Utc(2008, 10, 5, 11, 30)},
      {"Sun, 05 Oct 2008 12:30:00 CEST", Utc(2008, 10, 5, 10, 30)},
      {"Sun, 05 Oct 2008 12:30:00 Etc/GMT", halfPastTwelve},
      {"Sun, 05 Oct 2008 12:30:00 Etc/UTC", halfPastTwelve},
      {"Sun, 05 Oct 2008 12:30:00 Etc/GMT-2", Utc(2008, 10, 5, 10, 30)},  // UTC+2
      {"Sun, 05 Oct 2008 12:30:00 Etc/GMT+5", Utc(2008, 10, 5, 17, 30)},  // UTC-5
      {"Sun, 05 Oct 2008 12:30:00 +2", Utc(2008, 10, 5, 10, 30)},
      {"Sun, 05 Oct 2008 12:30:00 UTC-05:00", Utc(2008, 10, 5, 17, 30)},
      // extra commas, a comment after the zone or in its place
      {"Sun, 05 Oct 2008, 12:30:00 GMT", halfPastTwelve},
      {"Sun, 05 Oct, 2008 12:30:00 GMT", halfPastTwelve},
      {"Sun, 05 Oct 2008 12:30:00 GMT (Greenwich)", halfPastTwelve},
      {"Sun, 05 Oct 2008 12:30:00 (CEST)", Utc(2008, 10, 5, 10, 30)},
      {"Sun, 05 Oct 2008 12:30:00 (Central European Time)", halfPastTwelve},
      {"  2008-10-05  ", midnight},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    FileTime got = kUntouched;
    ASSERT_TRUE(parseLenientDate(FromUtf8(row.text), got));
    EXPECT_EQ(Show(got), Show(row.expected));
  }
}

TEST(LenientDates, WhatItStillRefuses) {
  const char* rows[] = {
      "", "   ", "not a date", "(CEST)", "2008", "2008-10", "2008-13-05", "2008-10-32",
      "2008-02-30", "2008-10-05T24:00:00Z", "2008-10-05T12:60Z", "2008-10-05T12:30:61Z",
      "1979-12-31", "2101-01-01", "Sun, 05 Oct 79 12:30:00 GMT",  // 1979, not 2079
      "Sun, 05 Oct 2008 12:30:00 XYZ",                          // a zone nobody can place
      "Sun, 05 Oct 2008 12:30:00 GMT extra words",              // left over
      "Sun, 05 Oct 2008 12:30:00 +99",                          // no such offset
      "Sun, 05 Foo 2008", "05/10/2008",                         // which is the month?
      "20081005T123000Z", "Oct 5th 2008 13:00 PM", "Oct 5, 2008 00:30 am",
      "Sun, 005 Oct 2008", "2008-10-05T12:30:00.Z", "Sun, 05 Oct 2008 12:30:00 Etc/Mars",
      "Sun, 05 Oct 2008 12:30:00 (CEST", "October 5, 2008 at noon",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    FileTime got = kUntouched;
    EXPECT_FALSE(parseLenientDate(FromUtf8(text), got));
    EXPECT_EQ(got, kUntouched);
  }
}

// The feed parser asks the lenient reader only about what the strict ones refuse; where they
// read a date, the lenient reader (were it asked) gives the same time, so nothing depends on
// the order beyond speed.
TEST(LenientDates, AgreesWithTheStrictReadersWhereTheyRead) {
  const char* rows[] = {
      "Sun, 05 Oct 2008 12:30:00 GMT", "05 Oct 2008 12:30:00 GMT", "Sun 05 Oct 2008 12:30 +0200",
      "Sun, 5 Oct 2008 12:30:00 EST",  "Sun, 05 Oct 2008 12:30:00 -0330",
      "2008-10-05T12:30:00Z",          "2008-10-05T12:30Z", "2008-10-05T12:30:00.000+02:00",
      "2008-10-05T12:30:00-0500",      "1980-01-01T00:00:00Z", "Fri, 31 Dec 2100 23:59:59 GMT",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    FileTime strict = 0, lenient = 0;
    ASSERT_NE(parseFeedDate(FromUtf8(text), strict), DateForm::kNone);
    ASSERT_TRUE(parseLenientDate(FromUtf8(text), lenient));
    EXPECT_EQ(Show(lenient), Show(strict));
  }
}

}  // namespace
}  // namespace nubrel
