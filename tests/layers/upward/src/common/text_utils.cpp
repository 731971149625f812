// A base unit that reaches up into the logger.
#include "common/text_utils.h"
#include "orvik/logging/logging.h"
