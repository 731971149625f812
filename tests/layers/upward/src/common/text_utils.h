// Base header.
#pragma once
