// The exception class of the time library ("Time"), raised where a duration cannot be
// built or read. Instants never throw: they clamp.
#pragma once

#include "core/exception.h"

namespace Quorin {

enum TimeErrorCode : int {
  TM_NONE = 0,
  TM_DAYS = 1,
  TM_HOURS = 2,
  TM_MINUTES = 3,
  TM_SECONDS = 4,
  TM_YEAR = 5,
  TM_MONTH = 6,
  TM_DAY = 7,
  TM_DATETIME = 8,
  TM_ANCIENT = 9,
  TM_INPUT = 10,
};

inline constexpr ExceptionCode kTimeExceptionCodes[] = {
    {TM_NONE, "TM_NONE", "No exception!"},
    {TM_DAYS, "TM_DAYS", "Days out of range: (0 - 24,855)."},
    {TM_HOURS, "TM_HOURS", "Hours out of range: (0-23)."},
    {TM_MINUTES, "TM_MINUTES", "Minutes out of range: (0-59)."},
    {TM_SECONDS, "TM_SECONDS", "Seconds out of range: (0-59)."},
    {TM_YEAR, "TM_YEAR", "Year out of range: (1970 - 2037)."},
    {TM_MONTH, "TM_MONTH", "Month out of range: (1 - 12)."},
    {TM_DAY, "TM_DAY", "Day out of range: (1 - days of the month in question)."},
    {TM_DATETIME, "TM_DATETIME", "Illegal date and/or time."},
    {TM_ANCIENT, "TM_ANCIENT", "Illegal date/time. Cannot have date before 01.01.1970 0:00:00!"},
    {TM_INPUT, "TM_INPUT", "Illegal input format."},
};

// TimeException(code, detail, __FILE__, __LINE__); raise it with QUORIN_THROW.
QUORIN_DEFINE_EXCEPTION(TimeException, "Time", kTimeExceptionCodes);

}  // namespace Quorin
