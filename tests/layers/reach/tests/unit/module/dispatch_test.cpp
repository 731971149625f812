// A test program that links the module and the test support: both allowed.
#include "collector_double.h"
#include "module_fixture.h"
#include "zephal/zvzph.dll/application.h"
