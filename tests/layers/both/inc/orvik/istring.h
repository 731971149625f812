// The module's own orvik::istring.
#pragma once
