// The SDK's orvik::istring, for peers.
#pragma once
