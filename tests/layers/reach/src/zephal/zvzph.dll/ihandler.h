// The handler registry, below the application object.
#pragma once
