// TextToTime: RFC 822 date-time text to a TimeObject. Reads the system's own text form
// and the dates that servers send: an optional weekday and ",", day, month word, year of
// two to four digits, hh:mm with optional :ss, and an optional zone ("+hhmm", "-hhmm",
// a zone name or a military letter). Words are matched without regard to case.
#pragma once

#include "ConstData.h"
#include "Parser.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"

// The errors after a successful parse, tested in this order. Syntax errors throw
// ParsingFailure; a text leaving too many numbers pending throws StackFull.
class __attribute__((visibility("default"))) NoSuchDate {};
class __attribute__((visibility("default"))) NoSuchTimeOfDay {};
class __attribute__((visibility("default"))) WrongDayOfWeek {};
class __attribute__((visibility("default"))) NoTimeZone {};

// The date, time of day and zone written in the text; NoTimeZone when it has none.
TimeObject TextToTime(ConstData text);
// A text without a zone is local time in zone; a text with one is converted into zone,
// and NoSuchDate when that moves it before 1 January of year 0.
TimeObject TextToTime(ConstData text, TimeZone zone);
