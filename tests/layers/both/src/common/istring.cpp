// The module's istring, built into the base.
#include "orvik/istring.h"
