// A test that no target builds.
#include "collector_double.h"
