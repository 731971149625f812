// The logger, including downwards only.
#include "orvik/logging/logging.h"
#include <common/text_utils.h>
