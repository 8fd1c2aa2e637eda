#pragma once

// The view builds the core's key record (movie/records/KeyEvent.h) for every key.

#include "movie/records/KeyEvent.h"
