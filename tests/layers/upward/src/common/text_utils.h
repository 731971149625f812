// Base header.
#pragma once
#include "common/win_error.h"
