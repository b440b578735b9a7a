// GL calls counted since the program started (see gl_counting_shim.cpp).
#pragma once

long glCallCount();
