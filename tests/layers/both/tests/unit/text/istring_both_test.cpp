// A test that includes both declarations of orvik::istring: the module's
// directly and the SDK's through its config.h.
#include "orvik/istring.h"
#include <orvik/config.h>
