// A peer's configuration service, built against the SDK.
#include <orvik/config.h>
