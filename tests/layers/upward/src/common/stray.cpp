// A unit that no target claims.
#include "common/text_utils.h"
