#pragma once

// Hands pending window events on, so long loops keep the window responsive
// (and timer ticks can arrive inside them). Does nothing without an event loop.
void PumpEvents();
