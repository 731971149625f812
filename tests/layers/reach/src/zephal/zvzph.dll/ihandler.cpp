// The registry reaches up into the application object.
#include "ihandler.h"
#include "application.h"
