// The module's collector binding.
#pragma once
