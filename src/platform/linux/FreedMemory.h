#pragma once

// Hands the heap's free pages back to the system, so a large teardown (the main window and
// its QML engine) shows in the resident size instead of staying reserved for later.
void returnFreedMemory();
