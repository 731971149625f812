// Logger header.
#pragma once
#include "common/text_utils.h"
