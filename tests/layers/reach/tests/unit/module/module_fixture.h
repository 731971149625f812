// A header of the test program that its target does not list.
#pragma once
