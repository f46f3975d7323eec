#include "driver/globals.h"
