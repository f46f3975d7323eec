#include "driver/globals.h"

driver_state* globals_detail::driver_now = nullptr;
