// A unit of the module that no layer inside it claims.
#include "qelvo_api.h"
