// A test whose include folders hold the SDK's folder before the module's:
// it gets the SDK's istring, and would get the other in the other order.
#include "orvik/istring.h"
