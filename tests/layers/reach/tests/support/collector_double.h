// Test support that reaches into the module, which it does not link.
#pragma once
#include "common/text_utils.h"
#include "zephal/zvzph.dll/qelvo_api.h"
