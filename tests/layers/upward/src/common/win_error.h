// Base header that leans on text_utils, which leans back on it.
#pragma once
#include "common/text_utils.h"
