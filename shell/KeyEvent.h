#pragma once

// The view builds the core's key record (movie/KeyEvent.h) for every key.

#include "movie/KeyEvent.h"
