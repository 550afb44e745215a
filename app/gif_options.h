// The GIF mode's delay, as its command line gives it: "--delay MS" on both
// systems, or ":gif:MS", the form a Windows shortcut or Send To carries.
#pragma once

#include <string>

// A delay given in milliseconds, as hundredths of a second: a whole number
// from 20 to 655350 in steps of 10. Raises Exception naming the text for any
// other.
int ParseGifDelay(const std::string& milliseconds);
