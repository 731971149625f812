// A unit that no layer claims.
#include "common/text_utils.h"
