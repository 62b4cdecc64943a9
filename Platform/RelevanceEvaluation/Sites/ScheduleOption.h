// ScheduleOption: how a site's gathers are scheduled; stored as a 32-bit number in the
// site data file.
#pragma once

enum ScheduleOption : unsigned {
  cSchedulePublisherRepeat = 0,
  cScheduleCustomRepeat = 1,  // the user's repeat
  cScheduleManual = 2,
  cScheduleDisabled = 3,
};
