// Between the COM run-time and the WMI objects.
#pragma once

#include "wbemidl.h"

namespace twinput {

// A new WMI locator with one reference.
IWbemLocator* createWbemLocator();

} // namespace twinput
