// The SDK's configuration object, with its istring.
#pragma once
#include "istring.h"
