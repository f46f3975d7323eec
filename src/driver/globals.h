// Forwards to driver/driver_state.h, where the driver's part of the run state now lives.
#pragma once
#include "driver/driver_state.h"
