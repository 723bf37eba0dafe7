// The lenient date reader: the fallback for feed dates the RFC 822 and ISO 8601 readers of
// dates.cpp refuse. One pass of a cursor over the text, a shape picked by its first fields, and
// every field range-checked as the strict readers check theirs; anything left over fails, so a
// text that merely contains a date is never read as one. The accepted forms are listed at
// parseLenientDate in dates.h.
#include <array>
#include <cstdint>

#include "feeds/dates.h"
#include "platform/device_time.h"

namespace nubrel {

namespace {

using platform::FileTime;

struct Cursor {
  std::u16string_view text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  char16_t Peek(size_t ahead = 0) const {
    return at + ahead < text.size() ? text[at + ahead] : u'\0';
  }
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool SameWord(std::u16string_view word, std::u16string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(word[i]) != lower[i]) return false;
  }
  return true;
}

void SkipBlanks(Cursor& c) {
  while (c.Peek() == u' ' || c.Peek() == u'\t') ++c.at;
}

// Blanks and commas, the filler feeds put between fields ("Sun,, 5 Oct 2008, 12:30").
void SkipFiller(Cursor& c) {
  while (c.Peek() == u' ' || c.Peek() == u'\t' || c.Peek() == u',') ++c.at;
}

std::u16string_view ReadWord(Cursor& c) {
  const size_t start = c.at;
  while (IsLetter(c.Peek())) ++c.at;
  return c.text.substr(start, c.at - start);
}

// Up to maxDigits digits (at least one); false when there are none or more follow.
bool ReadNumber(Cursor& c, size_t maxDigits, int& value, size_t* digits = nullptr) {
  size_t read = 0;
  int v = 0;
  while (IsDigit(c.Peek()) && read < maxDigits) {
    v = v * 10 + (c.Peek() - u'0');
    ++c.at;
    ++read;
  }
  if (read == 0 || IsDigit(c.Peek())) return false;
  value = v;
  if (digits) *digits = read;
  return true;
}

constexpr std::array<std::u16string_view, 7> kDays = {u"sunday",   u"monday", u"tuesday",
                                                      u"wednesday", u"thursday", u"friday",
                                                      u"saturday"};
constexpr std::array<std::u16string_view, 12> kMonths = {
    u"january", u"february", u"march",     u"april",   u"may",      u"june",
    u"july",    u"august",   u"september", u"october", u"november", u"december"};

// A name written in full, in its first three letters, or (as feeds do) in four: "Sept", "Tues",
// "Thur"; and "Thurs".
bool IsNameOf(std::u16string_view word, std::u16string_view full) {
  if (word.size() < 3 || word.size() > full.size()) return false;
  if (word.size() != 3 && word.size() != 4 && word.size() != full.size() &&
      !(full == u"thursday" && word.size() == 5)) {
    return false;
  }
  return SameWord(word, full.substr(0, word.size()));
}

bool IsDayName(std::u16string_view word) {
  for (std::u16string_view day : kDays) {
    if (IsNameOf(word, day)) return true;
  }
  return false;
}

int MonthOf(std::u16string_view word) {
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (IsNameOf(word, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A name and a "." after it ("Oct.", "Sun.").
std::u16string_view ReadName(Cursor& c) {
  std::u16string_view word = ReadWord(c);
  if (!word.empty() && c.Peek() == u'.') ++c.at;
  return word;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t offsetMinutes = 0;  // subtracted from the wall time to reach UTC
  bool zoned = false;         // the text named a zone
};

bool ReadYear(Cursor& c, int& year) {
  size_t digits = 0;
  if (!ReadNumber(c, 4, year, &digits)) return false;
  if (digits == 2) {
    year += year >= 50 ? 1900 : 2000;  // RFC 2822's rule: 2049 and 1950 are its ends
  } else if (digits != 4) {
    return false;
  }
  return true;
}

// "h:mm", "h:mm:ss", "h:mm:ss.fff…", then optionally "am" or "pm".
bool ReadTime(Cursor& c, Fields& f) {
  if (!ReadNumber(c, 2, f.hour) || c.Peek() != u':') return false;
  ++c.at;
  size_t digits = 0;
  if (!ReadNumber(c, 2, f.minute, &digits) || digits != 2) return false;
  if (c.Peek() == u':') {
    ++c.at;
    if (!ReadNumber(c, 2, f.second, &digits) || digits != 2) return false;
    if (c.Peek() == u'.' || c.Peek() == u',') {
      ++c.at;
      if (!IsDigit(c.Peek())) return false;
      while (IsDigit(c.Peek())) ++c.at;  // read and ignored
    }
  }
  Cursor afterTime = c;
  SkipBlanks(c);
  const std::u16string_view meridiem = ReadWord(c);
  const bool am = SameWord(meridiem, u"am");
  const bool pm = SameWord(meridiem, u"pm");
  if (!am && !pm) {
    c = afterTime;
  } else {
    if (f.hour < 1 || f.hour > 12) return false;
    f.hour = f.hour % 12 + (pm ? 12 : 0);
  }
  return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

struct ZoneName {
  std::u16string_view name;
  int minutes;  // the offset east of UTC
};

constexpr ZoneName kZoneNames[] = {
    {u"z", 0},          {u"ut", 0},         {u"utc", 0},        {u"gmt", 0},
    {u"est", -5 * 60},  {u"edt", -4 * 60},  {u"cst", -6 * 60},  {u"cdt", -5 * 60},
    {u"mst", -7 * 60},  {u"mdt", -6 * 60},  {u"pst", -8 * 60},  {u"pdt", -7 * 60},
    {u"ast", -4 * 60},  {u"adt", -3 * 60},  {u"akst", -9 * 60}, {u"akdt", -8 * 60},
    {u"hst", -10 * 60}, {u"at", -4 * 60},   {u"et", -5 * 60},   {u"ct", -6 * 60},
    {u"mt", -7 * 60},   {u"pt", -8 * 60},   {u"cet", 60},       {u"cest", 120},
    {u"met", 60},       {u"mest", 120},     {u"eet", 120},      {u"eest", 180},
    {u"wet", 0},        {u"west", 60},
};

// "+hh", "+hhmm", "+hh:mm" (the sign at the cursor): minutes east of UTC.
bool ReadNumericOffset(Cursor& c, int& minutesEast) {
  const char16_t sign = c.Peek();
  if (sign != u'+' && sign != u'-') return false;
  ++c.at;
  int hours = 0, minutes = 0;
  size_t digits = 0;
  if (!ReadNumber(c, 4, hours, &digits)) return false;
  if (digits == 4 || digits == 3) {
    minutes = hours % 100;
    hours /= 100;
  } else if (c.Peek() == u':') {
    ++c.at;
    if (!ReadNumber(c, 2, minutes, &digits) || digits != 2) return false;
  }
  if (hours > 24 || minutes > 59) return false;
  minutesEast = (hours * 60 + minutes) * (sign == u'-' ? -1 : 1);
  return true;
}

// "Etc/GMT", "Etc/UTC", "Etc/GMT+5" (five hours west: the database's sign is POSIX's).
bool ReadEtcZone(Cursor& c, int& minutesEast) {
  const std::u16string_view name = ReadWord(c);
  if (!SameWord(name, u"gmt") && !SameWord(name, u"utc") && !SameWord(name, u"uct") &&
      !SameWord(name, u"universal") && !SameWord(name, u"zulu") && !SameWord(name, u"greenwich")) {
    return false;
  }
  minutesEast = 0;
  if (c.Peek() != u'+' && c.Peek() != u'-') return true;
  const char16_t sign = c.Peek();
  ++c.at;
  int hours = 0;
  if (!ReadNumber(c, 2, hours) || hours > 14) return false;
  minutesEast = hours * 60 * (sign == u'+' ? -1 : 1);
  return true;
}

// A zone name of the table, or "Etc/..."; then, after a name of UTC, an offset ("GMT+0200").
bool ReadNamedZone(Cursor& c, int& minutesEast) {
  const std::u16string_view word = ReadWord(c);
  if (SameWord(word, u"etc") && c.Peek() == u'/') {
    ++c.at;
    return ReadEtcZone(c, minutesEast);
  }
  for (const ZoneName& zone : kZoneNames) {
    if (!SameWord(word, zone.name)) continue;
    minutesEast = zone.minutes;
    if (minutesEast == 0 && word.size() > 1 && (c.Peek() == u'+' || c.Peek() == u'-')) {
      return ReadNumericOffset(c, minutesEast);
    }
    return true;
  }
  return false;
}

// The zone, if any (none: UTC, as readers of such feeds take it).
bool ReadZone(Cursor& c, Fields& f) {
  SkipBlanks(c);
  if (c.AtEnd()) return true;
  int minutesEast = 0;
  const bool read = c.Peek() == u'+' || c.Peek() == u'-' ? ReadNumericOffset(c, minutesEast)
                                                         : ReadNamedZone(c, minutesEast);
  if (!read) return false;
  f.offsetMinutes = minutesEast;
  f.zoned = true;
  return true;
}

// "2008-10-05", "2008/10/05", then " " or "T" and a time.
bool ReadNumericDate(Cursor& c, Fields& f) {
  const char16_t separator = c.Peek();
  ++c.at;
  if (!ReadNumber(c, 2, f.month) || c.Peek() != separator) return false;
  ++c.at;
  if (!ReadNumber(c, 2, f.day)) return false;
  if (c.Peek() == u'T' || c.Peek() == u't') {
    ++c.at;
    return ReadTime(c, f);
  }
  Cursor beforeTime = c;
  SkipFiller(c);
  if (IsDigit(c.Peek()) && !ReadTime(c, f)) return false;
  if (c.at == beforeTime.at) c = beforeTime;
  return true;
}

// After the day: "-"/blank, a month name, "-"/blank, the year, then a time.
bool ReadDayMonthYear(Cursor& c, Fields& f) {
  SkipFiller(c);
  if (c.Peek() == u'-') ++c.at;
  f.month = MonthOf(ReadName(c));
  if (f.month == 0) return false;
  SkipFiller(c);
  if (c.Peek() == u'-') ++c.at;
  if (!ReadYear(c, f.year)) return false;
  SkipFiller(c);
  if (IsDigit(c.Peek()) && !ReadTime(c, f)) return false;
  return true;
}

// After the month: the day ("5", "5th"), then the year and a time, or a time, a zone and the
// year (the C library's "Sun Oct  5 12:30:00 2008").
bool ReadMonthDayYear(Cursor& c, Fields& f) {
  SkipFiller(c);
  if (!ReadNumber(c, 2, f.day)) return false;
  const std::u16string_view suffix = ReadWord(c);
  if (!suffix.empty() && !SameWord(suffix, u"st") && !SameWord(suffix, u"nd") &&
      !SameWord(suffix, u"rd") && !SameWord(suffix, u"th")) {
    return false;
  }
  SkipFiller(c);
  Cursor probe = c;
  int first = 0;
  if (ReadNumber(probe, 2, first) && probe.Peek() == u':') {
    if (!ReadTime(c, f)) return false;
    SkipBlanks(c);
    if (!IsDigit(c.Peek())) {  // a zone between the time and the year
      Cursor zoneEnd = c;
      while (!zoneEnd.AtEnd() && zoneEnd.Peek() != u' ') ++zoneEnd.at;
      Cursor zone{c.text.substr(0, zoneEnd.at), c.at};
      if (!ReadZone(zone, f) || !zone.AtEnd()) return false;
      c.at = zoneEnd.at;
      SkipBlanks(c);
    }
    return ReadYear(c, f.year) && (SkipBlanks(c), c.AtEnd());
  }
  if (!ReadYear(c, f.year)) return false;
  SkipFiller(c);
  if (c.Peek() == u'a' || c.Peek() == u'A') {  // "October 5, 2008 at 12:30"
    Cursor at = c;
    if (SameWord(ReadWord(at), u"at")) {
      SkipBlanks(at);
      if (IsDigit(at.Peek())) c = at;
    }
  }
  if (IsDigit(c.Peek()) && !ReadTime(c, f)) return false;
  return true;
}

bool ToFileTime(const Fields& f, FileTime& out) {
  if (f.year < 1980 || f.year > 2100 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) {
    return false;
  }
  platform::SystemTime st;
  st.year = static_cast<uint16_t>(f.year);
  st.month = static_cast<uint16_t>(f.month);
  st.day = static_cast<uint16_t>(f.day);
  st.hour = static_cast<uint16_t>(f.hour);
  st.minute = static_cast<uint16_t>(f.minute);
  st.second = static_cast<uint16_t>(f.second);
  FileTime wall = 0;
  if (platform::SystemTimeToFileTime(st, wall) != 0) return false;
  out = static_cast<FileTime>(static_cast<int64_t>(wall) -
                              f.offsetMinutes * static_cast<int64_t>(kFileTimeMinute));
  return true;
}

}  // namespace

bool parseLenientDate(std::u16string_view text, FileTime& time) {
  // Trimmed, and without a trailing comment: "... +0200 (CEST)".
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  std::u16string_view comment;
  if (text.ends_with(u')')) {
    const size_t open = text.rfind(u'(');
    if (open == std::u16string_view::npos) return false;
    comment = text.substr(open + 1, text.size() - open - 2);
    text = text.substr(0, open);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  }
  if (text.empty()) return false;

  Cursor c{text};
  Fields f;
  SkipFiller(c);
  if (IsLetter(c.Peek())) {
    Cursor afterDay = c;
    if (IsDayName(ReadName(afterDay))) {
      c = afterDay;
      SkipFiller(c);
    }
  }
  bool read = false;
  if (IsDigit(c.Peek())) {
    size_t digits = 0;
    int first = 0;
    if (!ReadNumber(c, 4, first, &digits)) return false;
    if (digits == 4 && (c.Peek() == u'-' || c.Peek() == u'/')) {
      f.year = first;
      read = ReadNumericDate(c, f);
    } else if (digits <= 2) {
      f.day = first;
      read = ReadDayMonthYear(c, f);
    }
  } else {
    f.month = MonthOf(ReadName(c));
    read = f.month != 0 && ReadMonthDayYear(c, f);
  }
  if (!read) return false;
  if (!c.AtEnd()) {
    SkipFiller(c);
    if (!ReadZone(c, f)) return false;
    SkipBlanks(c);
    if (!c.AtEnd()) return false;
  }
  if (!f.zoned && !comment.empty()) {
    // Only a comment says where: "12:30:00 (CEST)". One we do not know is ignored, as it would
    // be after a zone.
    Cursor zone{comment};
    Fields named = f;
    if (ReadZone(zone, named) && zone.AtEnd()) f = named;
  }
  FileTime result = 0;
  if (!ToFileTime(f, result)) return false;
  time = result;
  return true;
}

}  // namespace nubrel
