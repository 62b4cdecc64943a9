// MilliSecondSleep: the sleep under every polling loop in the system. It sleeps the
// calling thread only; signals that interrupt it do not cut it short.
#pragma once

void MilliSecondSleep(unsigned milliseconds);
