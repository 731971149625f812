// The module's application object.
#pragma once
#include "common/text_utils.h"
