// A stand-in that reaches into the module, which it does not link.
#include "common/text_utils.h"
#include "zephal/zvzph.dll/ihandler.h"
