// A stand-in that links the module itself.
#include "common/text_utils.h"
